# Installs the build into a fresh prefix and runs the installed editor from there, far from the
# checkout: its help, then the picture of its window icon, which it finds only in the prefix.
# cmake -DBUILD_DIR=<build> -P install_test.cmake
# The prefix lies outside the build tree: a program inside it may still fall back to the checkout.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
    set(temp "$ENV{TMPDIR}")
else()
    set(temp "/tmp")
endif()
# The player's own folders (a stand-in made afresh, when the caller names one): nothing may
# land there.
if(DEFINED PLAYER_HOME)
    file(REMOVE_RECURSE "${PLAYER_HOME}")
    file(MAKE_DIRECTORY "${PLAYER_HOME}")
endif()
string(RANDOM LENGTH 10 tag)
set(WORK_DIR "${temp}/quillmoor-install-${tag}")
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(file
        bin/quillmoor
        bin/make_reference_data
        share/quillmoor/assets/icons/icon_16.png
        share/quillmoor/assets/icons/icon_1024.png
        "share/quillmoor/data/Base Item Names.json"
        "share/quillmoor/data/Item Property Names.json"
        "share/quillmoor/data/Skill Names.txt"
        share/quillmoor/data/prc_recompute/prc_recompute.ncs
        share/applications/quillmoor.desktop
        share/icons/hicolor/256x256/apps/quillmoor.png)
    if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
# The script compiler the tests use stays in the build tree.
file(GLOB_RECURSE installed_compilers "${prefix}/*nwn_script_comp*")
if(installed_compilers)
    message(FATAL_ERROR "a script compiler was installed: ${installed_compilers}")
endif()
file(READ "${prefix}/share/applications/quillmoor.desktop" entry)
if(NOT entry MATCHES "Exec=quillmoor" OR NOT entry MATCHES "Icon=quillmoor")
    message(FATAL_ERROR "the desktop entry does not start the editor with its icon:\n${entry}")
endif()

# The installed editor, with its own home, per-user folders and an empty user folder, so nothing
# of the machine it runs on is read or written.
set(ENV{HOME} "${WORK_DIR}/home")
set(ENV{XDG_CONFIG_HOME} "${WORK_DIR}/home/.config")
set(ENV{XDG_DATA_HOME} "${WORK_DIR}/home/.local/share")
set(ENV{XDG_CACHE_HOME} "${WORK_DIR}/home/.cache")
set(ENV{APPDATA} "")
set(ENV{QT_QPA_PLATFORM} "offscreen")
file(MAKE_DIRECTORY "${WORK_DIR}/home" "${WORK_DIR}/user/saves")
execute_process(COMMAND "${prefix}/bin/quillmoor" --help
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "Usage: quillmoor" OR NOT out MATCHES "--game-root")
    message(FATAL_ERROR "--help gave ${status}:\n${out}${err}")
endif()

set(picture "${WORK_DIR}/icon.png")
execute_process(COMMAND "${prefix}/bin/quillmoor" --user-dir "${WORK_DIR}/user" --icon-picture "${picture}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS "${picture}")
    message(FATAL_ERROR "the installed editor has no icon (status ${status}):\n${out}${err}")
endif()
file(SIZE "${picture}" bytes)
if(bytes LESS 1000)
    message(FATAL_ERROR "the icon picture holds only ${bytes} bytes")
endif()

# The reference-data generator, installed beside it, refuses a folder without the game's
# archives, says why, and writes nothing into the per-user data folder it would fill.
file(MAKE_DIRECTORY "${WORK_DIR}/not-a-game")
execute_process(COMMAND "${prefix}/bin/make_reference_data" --game "${WORK_DIR}/not-a-game"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "no game data")
    message(FATAL_ERROR "make_reference_data on an empty folder gave ${status}:\n${out}${err}")
endif()
if(EXISTS "${WORK_DIR}/home/.local/share/Quillmoor/data")
    message(FATAL_ERROR "make_reference_data made its output folder on a failed run")
endif()

# And a picture of its window, for people to look at.
execute_process(COMMAND "${prefix}/bin/quillmoor" --user-dir "${WORK_DIR}/user" --screenshot "${WORK_DIR}/window.png"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS "${WORK_DIR}/window.png")
    message(FATAL_ERROR "the installed editor did not picture its window (status ${status}):\n${out}${err}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
if(DEFINED PLAYER_HOME)
    file(GLOB_RECURSE touched LIST_DIRECTORIES true "${PLAYER_HOME}/*")
    if(touched)
        message(FATAL_ERROR "the editor wrote into the player's own folders:\n${touched}")
    endif()
endif()
