/*
 * Builds throwaway folder trees that imitate Steam, GOG, Wine and CrossOver layouts, then checks
 * which game installs the discovery functions report and in what order. Most tests that touch the
 * disk start from a sandbox, which supplies a temporary home and an environment whose host system
 * is chosen by the test, so Windows and macOS rules can be exercised on another machine. Helpers
 * create marker entries and links and hand back the paths that the results are compared with.
 * Tests of pure path rules skip the disk and compare strings. Environment variables are put into
 * the environment object, not into the process.
 */
#include "brinmarch/game_data/install_discovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brinmarch;

namespace
{

// The GOG folder name carries the edition, while the Steam folder in these tests is plain
// "Neverwinter Nights".
const QString EE = QStringLiteral("Neverwinter Nights Enhanced Edition");

// The assertion needs a void function and leaves only this helper when it fails, so the calling
// test carries on without the file.
void make_file(const QString& path)
{
    // Opening a file for writing does not create missing parent folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// A game folder: the given marker entry inside a fresh folder.
QString make_install(const QString& root, const QString& marker = QStringLiteral("data"),
                     bool as_file = false)
{
    // The marker can be a file or a folder, because discovery is expected to accept either.
    if (as_file)
        make_file(root + "/" + marker);
    else
        QDir().mkpath(root + "/" + marker);
    // Returning the root lets a test build the folder and keep the expected result in one
    // expression.
    return root;
}

// The target is stored as given, so a relative one is read from the folder that holds the link:
// "../drive_c" placed in dosdevices leads to the drive_c beside it.
bool link(const QString& target, const QString& link_path)
{
    QDir().mkpath(QFileInfo(link_path).absolutePath());
    return QFile::link(target, link_path);
}

// Resolves links, so two routes to one folder compare equal. A path that does not exist gives an
// empty string.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Home is a subfolder of the temporary folder, which leaves room for installs and prefixes outside
// home. The whole tree is deleted with this object, so it must outlive each use of the paths.
struct Sandbox {
    QTemporaryDir tmp;
    QString home() const { return tmp.path() + "/home"; }
    DiscoveryEnvironment env(HostOS host) const
    {
        DiscoveryEnvironment e;
        e.home = home();
        e.host = host;
        QDir().mkpath(home());
        return e;
    }
};

// Keeps the order of discovery, so comparing the list checks precedence as well as content.
QStringList roots_of(const QList<GameInstall>& installs)
{
    QStringList out;
    for (const GameInstall& i : installs)
        out << i.root;
    return out;
}

} // namespace

TEST(Discovery, TextValuesAndPlatforms)
{
    EXPECT_EQ(host_os_for_platform("win32"), HostOS::Windows);
    EXPECT_EQ(host_os_for_platform("windows"), HostOS::Windows);
    EXPECT_EQ(host_os_for_platform("darwin"), HostOS::MacOS);
    EXPECT_EQ(host_os_for_platform("linux"), HostOS::Linux);
    // A platform name that is neither Windows nor macOS falls back to Linux.
    EXPECT_EQ(host_os_for_platform("freebsd14"), HostOS::Linux);
    EXPECT_EQ(host_os_text(HostOS::MacOS), "macos");
    EXPECT_EQ(host_os_from_text("windows"), HostOS::Windows);
    // Stored text is matched with exact case.
    EXPECT_FALSE(host_os_from_text("Windows"));
    EXPECT_EQ(install_kind_text(InstallKind::beamdog), "beamdog");
    EXPECT_EQ(install_kind_from_text("manual"), InstallKind::manual);
    EXPECT_EQ(edition_from_text("diamond"), Edition::diamond);
    EXPECT_EQ(edition_display_name(Edition::enhanced), "Enhanced Edition");
    EXPECT_EQ(edition_display_name(Edition::diamond), "Diamond");
    EXPECT_EQ(edition_steam_app_id(Edition::enhanced), QStringLiteral("704450"));
    EXPECT_EQ(edition_steam_workshop_id(Edition::enhanced), QStringLiteral("704450"));
    // Diamond has no Steam id, so the result is an empty optional and not an empty string.
    EXPECT_FALSE(edition_steam_app_id(Edition::diamond));

    // Only a leading "~" that stands alone or is followed by a slash means home. "~other" names
    // another user and a later "~" is ordinary text, so both pass through unchanged.
    DiscoveryEnvironment env;
    env.home = "/home/u";
    EXPECT_EQ(env.expand_home("~"), "/home/u");
    EXPECT_EQ(env.expand_home("~/.wine"), "/home/u/.wine");
    EXPECT_EQ(env.expand_home("~other/.wine"), "~other/.wine");
    EXPECT_EQ(env.expand_home("/abs/~"), "/abs/~");
    // A variable set to nothing counts as unset, so callers need to test for just one case.
    env.environment.insert("EMPTY", "");
    EXPECT_FALSE(env.variable("EMPTY"));
    EXPECT_FALSE(env.variable("UNSET"));
}

// One marker entry is enough, its case does not matter, and neither does whether it is a file or a
// folder. The path itself must be an existing folder.
TEST(Discovery, LooksLikeAGameFolder)
{
    QTemporaryDir tmp;
    const QString t = tmp.path();
    // Rows are evaluated from top to bottom, and the "a file" row relies on this: it points at the
    // nwmain_x64 that the second row created. The empty folder is the "x" made inside "g".
    struct Case {
        const char* name;
        QString path;
        bool expected;
    } cases[] = {
        {"only a folder named Data", make_install(t + "/a", "Data"), true},
        {"only the file nwmain_x64", make_install(t + "/b", "nwmain_x64", true), true},
        {"a file named BIN", make_install(t + "/c", "BIN", true), true},
        {"NWMain.exe", make_install(t + "/d", "NWMain.exe", true), true},
        {"nwn.exe folder", make_install(t + "/e", "nwn.exe"), true},
        {"unrelated entries", make_install(t + "/f", "readme.txt", true), false},
        {"an empty folder", make_install(t + "/g", "x") + "/x", false},
        {"a file", t + "/b/nwmain_x64", false},
        {"missing", t + "/missing", false},
        {"empty path", QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(looks_like_nwn_root(c.path), c.expected) << c.name;
}

// These lists are built from the environment alone, so "/h" need not exist. Their order matters,
// since discovery keeps the first route to a folder.
TEST(Discovery, SteamLibraryRootsAndCandidatesPerHost)
{
    DiscoveryEnvironment env;
    env.home = "/h";
    env.host = HostOS::Linux;
    EXPECT_EQ(steam_library_roots(env),
              (QStringList{"/h/.steam/steam/steamapps", "/h/.local/share/Steam/steamapps",
                           "/h/.var/app/com.valvesoftware.Steam/data/Steam/steamapps"}));
    // Each candidate is a library root with "common" and the game's folder name appended.
    EXPECT_EQ(steam_candidates(env).first(), "/h/.steam/steam/steamapps/common/Neverwinter Nights");
    EXPECT_EQ(gog_candidates(env), (QStringList{"/h/GOG Games/" + EE, "/h/.local/share/GOG.com/" + EE}));

    env.host = HostOS::MacOS;
    EXPECT_EQ(steam_library_roots(env), QStringList{"/h/Library/Application Support/Steam/steamapps"});
    EXPECT_EQ(gog_candidates(env), (QStringList{"/h/Library/Application Support/GOG.com/" + EE,
                                                "/Applications/" + EE + ".app/Contents/Resources"}));

    // With no Program Files variables set, the usual C: locations are used.
    env.host = HostOS::Windows;
    EXPECT_EQ(steam_library_roots(env), QStringList{"C:\\Program Files (x86)/Steam/steamapps"});
    EXPECT_EQ(gog_candidates(env),
              (QStringList{"C:\\Program Files/GOG Galaxy/Games/" + EE, "C:\\GOG Games/" + EE}));
    // The trailing backslash is dropped before joining, so "D:\Apps86\" gives
    // "D:\Apps86/Steam/steamapps" with no doubled separator. Backslashes inside the value stay as
    // they are.
    env.environment.insert("PROGRAMFILES(X86)", "D:\\Apps86\\");
    env.environment.insert("PROGRAMFILES", "D:\\Apps");
    EXPECT_EQ(steam_library_roots(env), QStringList{"D:\\Apps86/Steam/steamapps"});
    EXPECT_EQ(gog_candidates(env).first(), "D:\\Apps/GOG Galaxy/Games/" + EE);
}

// Expected order is Steam, GOG, Wine prefixes, then the caller's folders. A folder reached twice
// is reported once, under the first kind that found it.
TEST(Discovery, LinuxFindsEveryKindInOrderAndOnlyOncePerFolder)
{
    Sandbox box;
    DiscoveryEnvironment env = box.env(HostOS::Linux);
    const QString h = box.home();
    // This is the second of the three Linux library roots, so the search must go on past a root
    // that is missing.
    const QString steam = make_install(h + "/.local/share/Steam/steamapps/common/Neverwinter Nights");
    // The GOG path is a link to the Steam install: the Steam way of reaching it wins.
    ASSERT_TRUE(link(steam, h + "/GOG Games/" + EE));
    const QString gog = make_install(h + "/.local/share/GOG.com/" + EE, "bin");
    // ~/.wine with a c: drive link, and a CrossOver bottle without one.
    const QString wine_install = make_install(h + "/.wine/drive_c/GOG Games/" + EE);
    // The same install can now be reached through drive_c and through the c: link, yet it must
    // count once.
    ASSERT_TRUE(link("../drive_c", h + "/.wine/dosdevices/c:"));
    const QString bottle = h + "/.cxoffice/Game Bottle";
    // The space in the bottle's name and a marker that is a file must both be handled.
    const QString bottle_install = make_install(bottle + "/drive_c/NeverwinterNights/NWN", "nwmain", true);
    // A folder at a plausible location but without a known marker must not be reported.
    make_install(bottle + "/drive_c/Program Files/Neverwinter Nights", "nothing");
    // The caller's folders: one new, one already found, one that is no game folder.
    const QString manual = make_install(box.tmp.path() + "/mnt/share/nwn");
    const QString not_game = box.tmp.path() + "/empty";
    QDir().mkpath(not_game);

    // The trailing slash on the Steam path must not make it look like a new folder.
    const QList<GameInstall> found = discover_installs(env, true, {manual, steam + "/", not_game});
    // Five are left: Steam, the second GOG folder, ~/.wine, the bottle and the manual folder. The
    // test stops here on a mismatch because the lines below index into the list.
    ASSERT_EQ(found.size(), 5) << roots_of(found).join(", ").toStdString();
    EXPECT_EQ(found[0].root, steam);
    EXPECT_EQ(found[0].kind, InstallKind::steam);
    EXPECT_EQ(found[1].root, gog);
    EXPECT_EQ(found[1].kind, InstallKind::gog);
    EXPECT_EQ(found[2].kind, InstallKind::wine);
    // The reported root may run through the c: link, so both sides are resolved before comparing.
    // The bottle has no such link and its root is compared directly.
    EXPECT_EQ(canonical(found[2].root), canonical(wine_install));
    EXPECT_EQ(found[2].wine_prefix, h + "/.wine");
    EXPECT_TRUE(found[2].is_wine());
    EXPECT_EQ(found[3].kind, InstallKind::wine);
    EXPECT_EQ(found[3].root, bottle_install);
    EXPECT_EQ(found[3].wine_prefix, bottle);
    EXPECT_EQ(found[4].kind, InstallKind::manual);
    EXPECT_EQ(found[4].root, manual);
    EXPECT_FALSE(found[4].is_network); // not below /mnt itself
    for (const GameInstall& install : found) {
        EXPECT_EQ(install.edition, Edition::enhanced);
        EXPECT_TRUE(install.exists());
    }

    // Passing false leaves out the Wine search, and with no caller's folders just the two native
    // installs remain.
    const QList<GameInstall> native = discover_installs(env, false);
    EXPECT_EQ(roots_of(native), (QStringList{steam, gog}));
}

// On a Windows host the Wine search is skipped even where a prefix holds a valid install.
TEST(Discovery, WindowsSearchesProgramFilesAndNeverAWinePrefix)
{
    Sandbox box;
    DiscoveryEnvironment env = box.env(HostOS::Windows);
    const QString t = box.tmp.path();
    // Both variables point into the sandbox, so the search for these folders does not depend on
    // the real C: drive.
    env.environment.insert("PROGRAMFILES(X86)", t + "/pf86");
    env.environment.insert("PROGRAMFILES", t + "/pf");
    const QString steam = make_install(t + "/pf86/Steam/steamapps/common/Neverwinter Nights");
    const QString gog = make_install(t + "/pf/GOG Galaxy/Games/" + EE);
    // Both usual ways of finding a prefix are baited, the variable and ~/.wine, so a search of
    // either would add an entry.
    env.environment.insert("WINEPREFIX", t + "/prefix");
    make_install(t + "/prefix/drive_c/GOG Games/" + EE);
    make_install(box.home() + "/.wine/drive_c/GOG Games/" + EE);

    // The same default arguments do find a Wine install in the macOS test, so here the host is
    // what rules it out.
    const QList<GameInstall> found = discover_installs(env);
    EXPECT_EQ(roots_of(found), (QStringList{steam, gog}));
    EXPECT_EQ(found[0].kind, InstallKind::steam);
    EXPECT_EQ(found[1].kind, InstallKind::gog);
}

TEST(Discovery, MacOSLibraryFoldersAndCrossOverBottles)
{
    Sandbox box;
    DiscoveryEnvironment env = box.env(HostOS::MacOS);
    const QString support = box.home() + "/Library/Application Support";
    const QString steam = make_install(support + "/Steam/steamapps/common/Neverwinter Nights", "data");
    const QString gog = make_install(support + "/GOG.com/" + EE, "data");
    const QString bottle = support + "/CrossOver/Bottles/NWN";
    // A Steam library inside the bottle is reported as a Wine find, after the native Steam and GOG
    // installs.
    const QString wine =
        make_install(bottle + "/drive_c/Program Files (x86)/Steam/steamapps/common/Neverwinter Nights");
    // A Linux-style ~/.cxoffice is not a macOS bottle folder.
    make_install(box.home() + "/.cxoffice/Other/drive_c/GOG Games/" + EE);

    const QList<GameInstall> found = discover_installs(env);
    EXPECT_EQ(roots_of(found), (QStringList{steam, gog, wine}));
    // Home has no ~/.wine here, so the CrossOver bottle is the single prefix.
    EXPECT_EQ(wine_prefixes(env), QStringList{bottle});
}

TEST(Discovery, WinePrefixesAreFoldersListedOnce)
{
    Sandbox box;
    DiscoveryEnvironment env = box.env(HostOS::Linux);
    const QString h = box.home();
    // Default locations are listed only once they exist as folders.
    EXPECT_TRUE(wine_prefixes(env).isEmpty());

    QDir().mkpath(h + "/.wine");
    // b2 is created before b1, yet b1 is expected first: bottles come out sorted by name.
    QDir().mkpath(h + "/.cxoffice/b2");
    QDir().mkpath(h + "/.cxoffice/b1");
    make_file(h + "/.cxoffice/not-a-bottle");
    // Three spellings of the default prefix, with "~", plain and with a trailing slash, must
    // collapse into one entry. The empty value counts as unset, so ~/.wine is still found by
    // default.
    for (const QString& value : {QString("~/.wine"), h + "/.wine", h + "/.wine/", QString()}) {
        env.environment.insert("WINEPREFIX", value);
        EXPECT_EQ(wine_prefixes(env), (QStringList{h + "/.wine", h + "/.cxoffice/b1", h + "/.cxoffice/b2"}))
            << value.toStdString();
    }
    // A variable that names a missing folder adds nothing, which leaves ~/.wine and the two
    // bottles.
    env.environment.insert("WINEPREFIX", box.tmp.path() + "/missing");
    EXPECT_EQ(wine_prefixes(env).size(), 3);
    QDir().mkpath(box.tmp.path() + "/other");
    env.environment.insert("WINEPREFIX", box.tmp.path() + "/other");
    // An existing folder named by the variable goes ahead of the default prefix.
    EXPECT_EQ(wine_prefixes(env).first(), box.tmp.path() + "/other");
}

// A drive letter is looked up in dosdevices in lower case. Without a letter, or without an entry
// for it, the path goes below drive_c. The rest of the path need not exist: the linked prefix has
// no drive_c at all.
TEST(Discovery, ResolvesWindowsPathsInsideAPrefix)
{
    QTemporaryDir tmp;
    const QString plain = tmp.path() + "/plain";
    QDir().mkpath(plain + "/dosdevices");
    const QString linked = tmp.path() + "/linked";
    QDir().mkpath(tmp.path() + "/elsewhere/GOG Games");
    ASSERT_TRUE(link(tmp.path() + "/elsewhere", linked + "/dosdevices/c:"));
    // The linked drive resolves to its real location, and the temporary folder may itself lie
    // behind a link, so the expected value must be canonical too.
    const QString elsewhere = canonical(tmp.path() + "/elsewhere");

    struct Case {
        QString path, prefix, expected;
    } cases[] = {
        {"C:\\GOG Games\\" + EE, plain, plain + "/drive_c/GOG Games/" + EE},
        {"C:\\GOG Games\\" + EE, linked, elsewhere + "/GOG Games/" + EE},
        {"c:/GOG Games", linked, elsewhere + "/GOG Games"},
        {"C:", linked, elsewhere},
        {"\\Games\\NWN", linked, linked + "/drive_c/Games/NWN"}, // no drive letter
        {"Games/NWN", plain, plain + "/drive_c/Games/NWN"},
        {"D:\\NWN", linked, linked + "/drive_c/NWN"}, // a drive with no dosdevices entry
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_wine_path(c.path, c.prefix), c.expected) << c.path.toStdString();
}

// Two leading slashes of either kind mark a server share. Otherwise the first component must be a
// known mount folder, matched whole and by case: "/mntx/y" and "/MNT/y" do not qualify, nor does
// the relative "mnt/x". Single backslashes are read as slashes.
TEST(Discovery, NetworkPaths)
{
    struct Case {
        const char* path;
        bool network;
    } cases[] = {
        {"\\\\server\\share\\nwn", true},
        {"//server/share", true},
        {"/mnt/share", true},
        {"/media/usb/nwn", true},
        {"/Volumes/Games", true},
        {"/net/host/x", true},
        {"\\mnt\\x", true},
        {"/home/user", false},
        {"mnt/x", false},
        {"/mntx/y", false},
        {"/MNT/y", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_network_path(QString::fromLatin1(c.path)), c.network) << c.path;

    QTemporaryDir tmp;
    DiscoveryEnvironment env;
    env.home = tmp.path();
    const QList<GameInstall> none = discover_installs(env, false, {"//no-such-server/share/nwn"});
    EXPECT_TRUE(none.isEmpty()); // network or not, a caller's folder must still qualify
}

// Without a prefix, the host decides the folder. With one, the path is built below the prefix's
// drive_c/users, whatever the host: it is still Windows in the second half.
TEST(Discovery, UserFolders)
{
    Sandbox box;
    DiscoveryEnvironment env = box.env(HostOS::Linux);
    const QString h = box.home();
    EXPECT_EQ(user_documents_dir(env), h + "/.local/share/Neverwinter Nights");
    env.host = HostOS::MacOS;
    EXPECT_EQ(user_documents_dir(env), h + "/Documents/Neverwinter Nights");
    env.host = HostOS::Windows;
    EXPECT_EQ(user_documents_dir(env), h + "/Documents/Neverwinter Nights");

    const QString prefix = box.tmp.path() + "/prefix";
    // Shared profiles belong to no single user and must not be picked.
    QDir().mkpath(prefix + "/drive_c/users/Public");
    QDir().mkpath(prefix + "/drive_c/users/All Users");
    // USER decides the profile even though no "alice" folder exists in the prefix.
    env.environment.insert("USER", "alice");
    EXPECT_EQ(user_documents_dir(env, prefix), prefix + "/drive_c/users/alice/Documents/Neverwinter Nights");
    // With USER gone and just the shared profiles present, the name falls back to "crossover".
    env.environment.remove("USER");
    EXPECT_EQ(user_documents_dir(env, prefix),
              prefix + "/drive_c/users/crossover/Documents/Neverwinter Nights");
    QDir().mkpath(prefix + "/drive_c/users/steamuser");
    // A plain file among the profiles must be passed over, although its name sorts before
    // "steamuser".
    make_file(prefix + "/drive_c/users/afile");
    EXPECT_EQ(user_documents_dir(env, prefix),
              prefix + "/drive_c/users/steamuser/Documents/Neverwinter Nights");
    // A prefix that does not exist still yields a path, using the same fallback name.
    EXPECT_EQ(user_documents_dir(env, box.tmp.path() + "/no-prefix"),
              box.tmp.path() + "/no-prefix/drive_c/users/crossover/Documents/Neverwinter Nights");
}

// Expected values are read from the running process, as they differ between machines.
TEST(Discovery, FromSystemReadsTheProcess)
{
    const DiscoveryEnvironment env = DiscoveryEnvironment::from_system();
    EXPECT_EQ(env.home, QDir::homePath());
    EXPECT_EQ(env.host, current_host_os());
}
