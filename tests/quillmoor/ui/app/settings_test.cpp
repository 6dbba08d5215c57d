/*
 * These tests run StandaloneHost against a real settings file in a temporary folder and compare
 * both what the host reports and the bytes it leaves on disk. Building a host stands for one start
 * of the program: it loads the file, settles the game folders and writes the file back, so a test
 * prepares the file first, then builds the host, then reads the result. A second host on the same
 * folder stands for the next run. The later tests cover the functions that choose the settings
 * folder and detect the game folders; folder detection is shared by the whole process there, so it
 * has to be put back after use.
 */
#include "quillmoor/ui/app/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace quillmoor::ui;

namespace {

// The exact bytes written when every setting has its default: two-space indent, fixed key order,
// no newline at the end. Optional keys such as extra_save_dirs, window_geometry, game_root and
// game_user_dir are left out while they hold nothing. A change to a default or to the layout has
// to be made here too.
const QByteArray MINIMAL = "{\n"
                           "  \"save_editor_theme\": \"dark\",\n"
                           "  \"hak_item_icons\": true,\n"
                           "  \"exact_item_icons\": true,\n"
                           "  \"enable_class_level_editing\": false\n"
                           "}";

// Default detection for the fixture, so that a game installed on the test machine can't leak into
// the results.
const FolderDetection FINDS_NOTHING{[] { return std::optional<QString>(); },
                                    [] { return std::optional<QString>(); }};

// GoogleTest builds a new fixture for each test, so each one gets its own temporary folder, and
// QTemporaryDir deletes it afterwards.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Two levels below the temporary folder, and neither exists at first, so a host has to create
    // the whole path before it can write.
    QString settings_dir() const { return m_dir.filePath(QStringLiteral("config/quillmoor")); }
    QString file() const { return QDir(settings_dir()).filePath(QStringLiteral("save_editor.json")); }

    // Replaces the file's whole content, since WriteOnly truncates. The ASSERT needs a void
    // function and leaves only this helper when it fails; the calling test carries on.
    void write(const QByteArray& bytes) const
    {
        QDir().mkpath(settings_dir());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A missing file and an empty one both give an empty array, so tests that care about the
    // difference ask QFile::exists instead.
    QByteArray read() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Each call is a fresh start on the same settings folder. root and user play the part of
    // command-line options, and nullopt means the option was not given.
    StandaloneHost host(std::optional<QString> root = {}, std::optional<QString> user = {},
                        FolderDetection detect = FINDS_NOTHING) const
    {
        return StandaloneHost(root, user, settings_dir(), detect);
    }

    QString make_folder(const QString& name) const
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(Settings, MissingFileIsWrittenMinimalByteForByte)
{
    // The host must be built before read(), because its constructor is what creates the file.
    const StandaloneHost h = host();
    EXPECT_EQ(read(), MINIMAL);
    EXPECT_EQ(h.ctx(), EditorContext{});
    EXPECT_EQ(h.settings_path(), file());
}

TEST_F(Settings, FileIsReadByItsRulesAndRewrittenAtStartUp)
{
    const QString a = make_folder(QStringLiteral("a"));
    struct Case {
        const char* what;
        QByteArray input;
        StoredSettings expected;
    };
    // Each expected value starts from the defaults and changes only what its case should change.
    StoredSettings dirs;
    dirs.extra_save_dirs = {QStringLiteral("/a"), QStringLiteral("/b")};
    StoredSettings flags;
    flags.hak_item_icons = false;
    flags.exact_item_icons = true;
    flags.enable_class_level_editing = true;
    StoredSettings light;
    light.save_editor_theme = QStringLiteral("light");
    light.window_geometry = QStringLiteral("AdnQywADAAA=");
    StoredSettings truthy;
    truthy.hak_item_icons = false;
    truthy.exact_item_icons = false;
    truthy.enable_class_level_editing = true;
    StoredSettings remembered;
    remembered.game_root = a;
    // Values are judged one key at a time, so a bad one costs only itself. Flags go by truthiness:
    // null, 0 and [] become false, \"yes\" and {\"a\": 1} become true, and an absent flag keeps
    // its default. From [1, \"\", \"/a\", null, \"/b\"] only \"/a\" and \"/b\" survive. Text that
    // can't be parsed as an object gives plain defaults.
    const Case cases[] = {
        {"unknown theme and key", R"({"save_editor_theme": "blue", "favourite": 3})", {}},
        {"extra dirs", R"({"extra_save_dirs": [1, "", "/a", null, "/b"]})", dirs},
        {"extra dirs not a list", R"({"extra_save_dirs": "/a"})", {}},
        {"null and absent flags", R"({"hak_item_icons": null, "enable_class_level_editing": "yes"})", flags},
        {"truth values", R"({"hak_item_icons": 0, "exact_item_icons": [], "enable_class_level_editing": {"a": 1}})",
         truthy},
        {"theme and geometry", R"({"save_editor_theme": "light", "window_geometry": "AdnQywADAAA="})", light},
        {"geometry not a string", R"({"window_geometry": 12})", {}},
        {"not an object", "[1]", {}},
        {"not json", "{\"save_editor_theme\": \"light\"", {}},
        {"not utf-8", "{\"save_editor_theme\": \"light\", \"x\": \"\xff\xfe\"}", {}},
        {"empty", "", {}},
        {"remembered folder that exists", QByteArray("{\"game_root\": \"") + a.toUtf8() + "\"}", remembered},
        {"remembered folder that is gone", R"({"game_root": "/no/such/folder", "game_user_dir": ""})", {}},
        {"folder of another type", R"({"game_root": 5, "game_user_dir": ["x"]})", {}},
    };
    for (const Case& c : cases) {
        write(c.input);
        const StandaloneHost h = host();
        EXPECT_EQ(h.stored(), c.expected) << c.what;
        // The rewrite holds only what was understood, so the \"favourite\" key and a remembered
        // folder that no longer exists are gone from the file after one start.
        EXPECT_EQ(read(), settings_text(c.expected)) << c.what;
    }
}

TEST_F(Settings, UnreadableFileIsKeptAsideAndToldOnce)
{
    struct Case {
        const char* what;
        QByteArray input;
    };
    const Case cases[] = {
        {"a typo", "{\"save_editor_theme\": \"light\",, \"extra_save_dirs\": [\"/saves\"]}"},
        {"cut short", "{\"save_editor_theme\": \"light\""},
        {"not an object", "[\"light\"]"},
        {"not utf-8", "{\"game_root\": \"C:\\Spiele\xe4\"}"},
    };
    for (const Case& c : cases) {
        // Start each case with an empty folder; a copy kept from the previous case would push this
        // one to a numbered name and upset the file count below.
        QDir(settings_dir()).removeRecursively();
        write(c.input);
        const QString aside = file() + QStringLiteral(".unreadable");
        {
            const StandaloneHost h = host();
            // Has to be an ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(h.settings_notice()) << c.what;
            EXPECT_TRUE(h.settings_notice()->contains(QDir::toNativeSeparators(aside))) << c.what;
            EXPECT_EQ(h.stored(), StoredSettings{}) << c.what;
        }
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << c.what;
        // The copy must match byte for byte, so that a user can repair a typo by hand and lose
        // nothing.
        EXPECT_EQ(kept.readAll(), c.input) << c.what;
        EXPECT_EQ(read(), MINIMAL) << c.what;
        // The next run reads the fresh file and says nothing.
        EXPECT_FALSE(host().settings_notice()) << c.what;
        // The settings file and the one kept copy: the second start must not have set anything
        // else aside.
        EXPECT_EQ(QDir(settings_dir()).entryList(QDir::Files).size(), 2) << c.what;
    }

    // A second bad file does not replace the first one kept.
    write("{oops");
    EXPECT_TRUE(host().settings_notice());
    // The last pass of the loop left its copy under \".unreadable\", so this one takes the next
    // name, \"-2\". Clearing the folder after the loop would break this check.
    QFile second(file() + QStringLiteral(".unreadable-2"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("{oops"));

    // Files that read well, or hold nothing, are not set aside.
    for (const QByteArray& fine : {QByteArray(), QByteArray("  \n"), QByteArray("{}"), MINIMAL}) {
        QDir(settings_dir()).removeRecursively();
        write(fine);
        EXPECT_FALSE(host().settings_notice()) << fine.toStdString();
        EXPECT_EQ(QDir(settings_dir()).entryList(QDir::Files), QStringList{QStringLiteral("save_editor.json")});
    }
}

#ifdef Q_OS_UNIX
// A settings file that is a pipe is never waited on: it is set aside like a malformed one.
TEST_F(Settings, ASettingsFileThatIsAPipeIsSetAsideUnread)
{
    QDir().mkpath(settings_dir());
    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does. A host that opened it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
    const StandaloneHost h = host();
    ASSERT_TRUE(h.settings_notice());
    EXPECT_TRUE(h.settings_notice()->contains(QDir::toNativeSeparators(file() + QStringLiteral(".unreadable"))));
    // By now the name must belong to a regular file again; if the pipe were still there, this read
    // would block as well.
    EXPECT_EQ(read(), MINIMAL);
}
#endif

TEST_F(Settings, ThemeForThisRunLeavesTheFileAlone)
{
    StandaloneHost h = host();
    h.use_theme_for_this_run(QStringLiteral("light"));
    EXPECT_EQ(h.settings().save_editor_theme, QStringLiteral("light"));
    // Any setter rewrites the whole file, so this unrelated one shows whether the temporary theme
    // slips into it. The file must still say \"dark\".
    h.set_window_geometry(QStringLiteral("AdnQywADAAA="));
    EXPECT_TRUE(read().contains("\"save_editor_theme\": \"dark\""));
    // An unknown name is ignored and leaves the earlier temporary theme in force.
    h.use_theme_for_this_run(QStringLiteral("blue"));
    EXPECT_EQ(h.settings().save_editor_theme, QStringLiteral("light"));
    // The player's own switch is remembered as usual and outlasts the command line's.
    h.set_save_editor_theme(QStringLiteral("dark"));
    h.set_save_editor_theme(QStringLiteral("light"));
    EXPECT_TRUE(read().contains("\"save_editor_theme\": \"light\""));
    // This is the step that proves the temporary \"light\" is gone: if it still lay over the
    // stored value, settings() would answer \"light\" here.
    h.set_save_editor_theme(QStringLiteral("dark"));
    EXPECT_EQ(h.settings().save_editor_theme, QStringLiteral("dark"));
}

TEST_F(Settings, TextFormOfEveryKey)
{
    StoredSettings s;
    s.save_editor_theme = QStringLiteral("light");
    s.hak_item_icons = false;
    s.extra_save_dirs = {QStringLiteral("/saves/caf\u00e9"), QStringLiteral("C:\\Games\\\"NWN\"")};
    s.window_geometry = QStringLiteral("AdnQ");
    // A character beyond U+FFFF is written as a surrogate pair. For U+1F409, subtracting 0x10000
    // leaves 0xF409; its top ten bits, 0x3D, give d83d and its low ten bits, 0x09, give dc09.
    s.game_root = QStringLiteral("/games/nwn \U0001F409");
    s.game_user_dir = QStringLiteral("rel/user\tdir\x01");
    const QByteArray expected = "{\n"
                                "  \"save_editor_theme\": \"light\",\n"
                                "  \"hak_item_icons\": false,\n"
                                "  \"exact_item_icons\": true,\n"
                                "  \"enable_class_level_editing\": false,\n"
                                "  \"extra_save_dirs\": [\n"
                                "    \"/saves/caf\\u00e9\",\n"
                                "    \"C:\\\\Games\\\\\\\"NWN\\\"\"\n"
                                "  ],\n"
                                "  \"window_geometry\": \"AdnQ\",\n"
                                "  \"game_root\": \"/games/nwn \\ud83d\\udc09\",\n"
                                "  \"game_user_dir\": \"rel/user\\tdir\\u0001\"\n"
                                "}";
    EXPECT_EQ(settings_text(s), expected);
    // And it reads back as written.
    StoredSettings back = parse_settings(expected);
    // The folders named here need not exist, so parse_settings keeps paths as they are. Dropping
    // missing folders happens when a host starts.
    EXPECT_EQ(back, s);
}

TEST_F(Settings, FoldersSettleOptionThenRememberedThenDetection)
{
    const QString root = make_folder(QStringLiteral("game"));
    const QString user = make_folder(QStringLiteral("user"));
    const QString detected = make_folder(QStringLiteral("detected"));
    FolderDetection detect{[&] { return std::optional<QString>(detected); },
                           [&] { return std::optional<QString>(detected); }};

    // Detection when nothing is remembered; written back.
    {
        const StandaloneHost h = host({}, {}, detect);
        EXPECT_EQ(h.ctx().game_root, detected);
        EXPECT_EQ(h.ctx().game_user_dir, detected);
        EXPECT_EQ(parse_settings(read()).game_root, detected);
    }
    // Remembered folders that exist beat detection.
    write(QByteArray("{\"game_root\": \"") + root.toUtf8() + "\", \"game_user_dir\": \"" + user.toUtf8() + "\"}");
    {
        // Detection would still answer with the third folder, so getting root and user shows that
        // the remembered ones win.
        const StandaloneHost h = host({}, {}, detect);
        EXPECT_EQ(h.ctx().game_root, root);
        EXPECT_EQ(h.ctx().game_user_dir, user);
    }
    // An option is taken for this run as given, made absolute, even when it is not a folder; a
    // folder that is not there is never written over the remembered one...
    {
        // A missing option folder does not fall back to the remembered or detected one: ctx()
        // reports it for this run, while the file keeps root and user.
        const StandaloneHost h = host(QStringLiteral("relative/missing"), QStringLiteral("gone/user"), detect);
        const QString absolute = QDir::current().absoluteFilePath(QStringLiteral("relative/missing"));
        EXPECT_EQ(h.ctx().game_root, absolute);
        EXPECT_EQ(h.ctx().game_user_dir, QDir::current().absoluteFilePath(QStringLiteral("gone/user")));
        EXPECT_EQ(parse_settings(read()).game_root, root);
        EXPECT_EQ(parse_settings(read()).game_user_dir, user);
    }
    // ...so the next run without the option has the remembered folders.
    {
        // With detection finding nothing, these folders can only have come from the file.
        const StandaloneHost h = host({}, {}, FINDS_NOTHING);
        EXPECT_EQ(h.ctx().game_root, root);
        EXPECT_EQ(h.ctx().game_user_dir, user);
    }
    // With nothing remembered, a folder that is not there is not written at all.
    {
        QFile::remove(file());
        const StandaloneHost h = host(QStringLiteral("relative/missing"), {}, FINDS_NOTHING);
        EXPECT_FALSE(read().contains("game_root"));
    }
    // A detected user folder that is not a folder is no user folder.
    {
        QFile::remove(file());
        FolderDetection bogus{[] { return std::optional<QString>(); },
                              [] { return std::optional<QString>(QStringLiteral("/no/such/user/dir")); }};
        const StandaloneHost h = host({}, {}, bogus);
        EXPECT_EQ(h.ctx().game_user_dir, std::nullopt);
    }
}

TEST_F(Settings, SettersRewriteTheWholeFile)
{
    const QString game = make_folder(QStringLiteral("nwn"));
    StandaloneHost h = host();
    // With the file removed, its return shows whether a setter wrote. An unknown theme is accepted
    // with true but changes and writes nothing; \"light\" below brings the file back.
    QFile::remove(file());
    EXPECT_TRUE(h.set_save_editor_theme(QStringLiteral("blue")));
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(h.settings().save_editor_theme, QStringLiteral("dark"));

    const HostSettings snapshot = h.settings();
    h.set_save_editor_theme(QStringLiteral("light"));
    EXPECT_TRUE(QFile::exists(file()));
    EXPECT_EQ(parse_settings(read()).save_editor_theme, QStringLiteral("light"));
    EXPECT_EQ(snapshot.save_editor_theme, QStringLiteral("dark")); // a snapshot does not follow

    h.set_class_level_editing(true);
    // nullopt leaves that option as it was, so exact_item_icons stays true. set_game_paths treats
    // nullopt the same way.
    h.set_item_icon_options(false, std::nullopt);
    h.set_extra_save_dirs({QStringLiteral("/b"), QStringLiteral("/a"), QStringLiteral("/b")});
    h.set_window_geometry(QStringLiteral("AAAA"));
    h.set_game_paths(game, std::nullopt);
    StoredSettings expected;
    expected.save_editor_theme = QStringLiteral("light");
    expected.hak_item_icons = false;
    expected.enable_class_level_editing = true;
    expected.extra_save_dirs = {QStringLiteral("/b"), QStringLiteral("/a"), QStringLiteral("/b")};
    expected.window_geometry = QStringLiteral("AAAA");
    expected.game_root = game;
    // Comparing the whole file after the run of setters shows that none of them dropped what an
    // earlier one stored. The save folders keep their order and the repeated \"/b\".
    EXPECT_EQ(read(), settings_text(expected));
    EXPECT_EQ(h.window_geometry(), QStringLiteral("AAAA"));
    EXPECT_EQ(h.extra_save_dirs(), expected.extra_save_dirs);

    h.set_game_paths(std::nullopt, std::nullopt); // clears nothing
    EXPECT_EQ(h.ctx().game_root, game);
    // Unlike nullopt for the folders, an empty geometry clears the value, and its key leaves the
    // file.
    h.set_window_geometry(QString());
    EXPECT_FALSE(read().contains("window_geometry"));

    const HostSettings s = h.settings();
    EXPECT_EQ(s.hak_item_icons, false);
    EXPECT_EQ(s.exact_item_icons, true);
    EXPECT_EQ(s.enable_class_level_editing, true);
    EXPECT_TRUE(h.owns_application());
    EXPECT_TRUE(h.can_set_extra_save_dirs() && h.can_set_game_paths() && h.can_set_item_icon_options() &&
                h.can_set_class_level_editing());
    EXPECT_EQ(h.wordmark(), std::nullopt);
    EXPECT_EQ(h.editor_theme(), std::nullopt);
    EXPECT_EQ(h.portrait_path(QStringLiteral("x"), {}), std::nullopt);
}

TEST_F(Settings, UnwritableFolderLeavesSettingsInMemory)
{
    // A file where the settings folder should be: nothing can be created or written.
    const QString blocker = m_dir.filePath(QStringLiteral("blocked"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Built directly because host() fixes the folder to settings_dir(). Using a plain file as the
    // parent makes creation fail even for a user whom permission bits would not stop.
    StandaloneHost h(std::nullopt, std::nullopt, blocker + QStringLiteral("/quillmoor"), FINDS_NOTHING);
    h.set_save_editor_theme(QStringLiteral("light"));
    EXPECT_EQ(h.settings().save_editor_theme, QStringLiteral("light"));
}

TEST(SettingsFolder, PerPlatform)
{
    // The arguments are the platform, the home folder, the roaming data folder and the XDG folder.
    // The third counts only on Windows, so \"x\" here and \"/ignored\" below have no effect, and
    // macOS passes over the fourth too.
    EXPECT_EQ(settings_dir_for(SettingsPlatform::MacOS, "/Users/ana", "x"),
              QStringLiteral("/Users/ana/Library/Application Support/quillmoor"));
    EXPECT_EQ(settings_dir_for(SettingsPlatform::Windows, "C:/Users/ana", "C:/Users/ana/AppData/Roaming"),
              QStringLiteral("C:/Users/ana/AppData/Roaming/quillmoor"));
    EXPECT_EQ(settings_dir_for(SettingsPlatform::Windows, "C:/Users/ana", ""),
              QStringLiteral("C:/Users/ana/.config/quillmoor"));
    EXPECT_EQ(settings_dir_for(SettingsPlatform::Other, "/home/ana", "/ignored"),
              QStringLiteral("/home/ana/.config/quillmoor"));
    // XDG_CONFIG_HOME, when set to an absolute path; a relative one is ignored, as the XDG rules say.
    EXPECT_EQ(settings_dir_for(SettingsPlatform::Other, "/home/ana", "", "/srv/ana-config"),
              QStringLiteral("/srv/ana-config/quillmoor"));
    EXPECT_EQ(settings_dir_for(SettingsPlatform::Other, "/home/ana", "", "relative/config"),
              QStringLiteral("/home/ana/.config/quillmoor"));
    EXPECT_EQ(settings_dir_for(SettingsPlatform::MacOS, "/Users/ana", "", "/srv/ana-config"),
              QStringLiteral("/Users/ana/Library/Application Support/quillmoor"));
}

TEST(SettingsFolder, DefaultDetectionFindsNothingUntilWired)
{
    EXPECT_EQ(default_game_root(), std::nullopt);
    EXPECT_EQ(default_user_dir(), std::nullopt);
    QTemporaryDir dir;
    set_folder_detection({[&] { return std::optional<QString>(dir.path()); },
                          [] { return std::optional<QString>(QStringLiteral("/no/such/dir")); }});
    EXPECT_EQ(default_game_root(), dir.path());
    // A detected folder that does not exist is reported as none.
    EXPECT_EQ(default_user_dir(), std::nullopt);
    // Detection outlives this test, and the first lambda holds a reference to the local dir.
    // Without this reset, a later call in the same process would use a destroyed object.
    set_folder_detection({});
    EXPECT_EQ(default_game_root(), std::nullopt);
}

// On macOS and Windows the body is empty and the test simply passes; their paths are checked in
// PerPlatform.
TEST(SettingsFolder, DefaultIsUnderTheHomeOfThisPlatform)
{
#if !defined(Q_OS_MACOS) && !defined(Q_OS_WIN)
    EXPECT_EQ(default_settings_dir(), QDir::homePath() + QStringLiteral("/.config/quillmoor"));
#endif
}
