#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace brinmarch
{

// Finds game installs and the per-user game folder without registries or launchers: native
// Steam and GOG layouts and, on macOS and Linux, Windows installs inside Wine and CrossOver
// prefixes. Best-effort and read-only; nothing here fails or logs.

enum class HostOS { Windows, MacOS, Linux };
enum class InstallKind { steam, gog, beamdog, wine, manual, unknown };
enum class Edition { enhanced, diamond };

// The text values ("windows", "steam", "enhanced", ...).
QString host_os_text(HostOS host);
QString install_kind_text(InstallKind kind);
QString edition_text(Edition edition);
std::optional<HostOS> host_os_from_text(const QString& text);
std::optional<InstallKind> install_kind_from_text(const QString& text);
std::optional<Edition> edition_from_text(const QString& text);

// "windows" for a platform name starting with "win", "macos" for "darwin", else "linux".
HostOS host_os_for_platform(const QString& platform_name);
// The host this program runs on.
HostOS current_host_os();

// "Enhanced Edition" or "Diamond".
QString edition_display_name(Edition edition);
// The Enhanced Edition's Steam application id, "704450"; absent for Diamond.
std::optional<QString> edition_steam_app_id(Edition edition);
std::optional<QString> edition_steam_workshop_id(Edition edition);

// Entries whose presence marks a game folder; names compare lower-cased.
inline constexpr std::array<const char*, 2> NWN_ROOT_MARKERS = {"data", "bin"};
inline constexpr std::array<const char*, 5> NWN_EXECUTABLES = {"nwmain", "nwmain.exe", "nwn.exe",
                                                               "nwmain-x86", "nwmain_x64"};

// Everything discovery reads of the world besides the file system. Tests build one over
// temporary folders; the program uses from_system().
struct DiscoveryEnvironment {
    QString home;                    // the user's home folder, as "~" expands
    QProcessEnvironment environment; // PROGRAMFILES, PROGRAMFILES(X86), WINEPREFIX, USER
    HostOS host = HostOS::Linux;

    static DiscoveryEnvironment from_system();

    // The variable's value; absent when unset or empty.
    std::optional<QString> variable(const QString& name) const;
    // A leading "~" (alone or before a separator) replaced by the home folder.
    QString expand_home(const QString& path) const;
};

struct GameInstall {
    QString root;
    Edition edition = Edition::enhanced;
    InstallKind kind = InstallKind::unknown;
    std::optional<QString> wine_prefix;
    bool is_network = false;

    bool is_wine() const { return wine_prefix.has_value(); }
    // Whether root is a folder now.
    bool exists() const;
    friend bool operator==(const GameInstall&, const GameInstall&) = default;
};

// Installs found, in the order Steam, GOG, Wine prefixes (not on Windows, and only with
// include_wine), then the caller's folders (kind manual). A folder reached twice (links
// followed) is listed once, under the first way it was reached.
QList<GameInstall> discover_installs(const DiscoveryEnvironment& env, bool include_wine = true,
                                     const QStringList& extra_roots = {});

// The per-user game folder (not checked for existence); inside the prefix when one is given.
QString user_documents_dir(const DiscoveryEnvironment& env,
                           const std::optional<QString>& wine_prefix = std::nullopt);

// True for a folder holding `data` or `bin` (file or folder) or one of the game's executables.
bool looks_like_nwn_root(const QString& path);

// The default Steam library's steamapps folders for the host.
QStringList steam_library_roots(const DiscoveryEnvironment& env);

// The native Steam and GOG candidates for the host, in search order.
QStringList steam_candidates(const DiscoveryEnvironment& env);
QStringList gog_candidates(const DiscoveryEnvironment& env);

// $WINEPREFIX, ~/.wine, then every CrossOver bottle; folders only, first of a repeat kept.
QStringList wine_prefixes(const DiscoveryEnvironment& env);

// The four Windows install paths searched in every prefix.
inline constexpr std::array<const char*, 4> WINE_CANDIDATES = {
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Neverwinter Nights",
    "C:\\GOG Games\\Neverwinter Nights Enhanced Edition",
    "C:\\Program Files\\Neverwinter Nights",
    "C:\\NeverwinterNights\\NWN",
};

// A Windows path as seen inside a Wine prefix: through prefix/dosdevices/<drive>: when that
// entry exists (links followed), else under prefix/drive_c.
QString resolve_wine_path(const QString& windows_path, const QString& prefix);

// True for "\\server\..." and "//server/...", and for absolute paths whose first component is
// mnt, net, media or Volumes. Advisory only.
bool is_network_path(const QString& path);

} // namespace brinmarch
