/*
 * Looks for game folders in the usual places for a host and keeps those whose top level holds a
 * known marker name. The steam and gog functions build candidate paths from a DiscoveryEnvironment
 * without touching the disk, and Windows paths are mapped into each Wine prefix found.
 * discover_installs then filters the candidates and drops folders already reached by another path.
 * Home folder, variables and host come in through the environment object, so one host's layout can
 * be worked out on another. File system errors count as "not there" rather than being thrown.
 */
#include "brinmarch/game_data/install_discovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <filesystem>
#include <system_error>

namespace brinmarch
{

namespace fs = std::filesystem;

namespace
{

// Used in the GOG layouts only; the Steam candidates end in the shorter "Neverwinter Nights".
const QString EE_FOLDER = QStringLiteral("Neverwinter Nights Enhanced Edition");

// Uses the same encoding as Qt's own file functions, so Qt and std::filesystem mean the same file;
// on Windows wide strings carry names that the code page cannot hold. from_native is the way back.
fs::path native_path(const QString& path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString from_native(const fs::path& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

bool is_separator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Joins with one '/', whatever separators the parts end or start with; Windows paths built on
// another host keep their backslashes, which Qt on Windows accepts.
QString join(QString base, QString tail)
{
    // The size test keeps a lone root: "/" and "home" give "/home", while "a//" and "/b" give
    // "a/b". A tail with leading separators is therefore appended and does not replace the base.
    while (!base.isEmpty() && is_separator(base.back()) && base.size() > 1)
        base.chop(1);
    while (!tail.isEmpty() && is_separator(tail.front()))
        tail.remove(0, 1);
    if (tail.isEmpty()) return base;
    // An empty base yields a relative path: an empty home and ".wine" give ".wine".
    if (base.isEmpty()) return tail;
    if (is_separator(base.back())) return base + tail;
    return base + QLatin1Char('/') + tail;
}

QString join(const QString& base, std::initializer_list<const char*> parts)
{
    QString out = base;
    for (const char* part : parts)
        out = join(out, QString::fromUtf8(part));
    return out;
}

bool is_folder(const QString& path)
{
    // The error code overload keeps a missing or unreadable path from throwing; it simply counts
    // as no folder. Links to folders are followed.
    std::error_code ec;
    return !path.isEmpty() && fs::is_directory(native_path(path), ec);
}

// The path with every link followed; the unresolved (cleaned) path when that fails.
QString identity_key(const QString& path)
{
    std::error_code ec;
    const fs::path canonical = fs::canonical(native_path(path), ec);
    if (!ec) return from_native(canonical);
    return QDir::cleanPath(path);
}

// Sub-folders in name order (a stable stand-in for the file system's own order).
QStringList sub_folders(const QString& folder)
{
    QStringList out;
    const QDir dir(folder);
    // Sorting by name makes the choice in user_documents_dir repeatable, as it takes the first
    // folder that fits.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        out << dir.filePath(name);
    return out;
}

class InstallList
{
public:
    // The first way to reach a folder wins, so the order of calls decides its kind: one found as
    // steam and named again in the extra roots stays steam. The resolved path serves only for
    // comparison; root is kept as given.
    void add(GameInstall install)
    {
        const QString key = identity_key(install.root);
        if (m_seen.contains(key)) return;
        m_seen.insert(key);
        m_installs.push_back(std::move(install));
    }
    // Moves the list out but leaves m_seen filled, so it belongs at the very end: folders added
    // before would be refused if added again.
    QList<GameInstall> take() { return std::move(m_installs); }

private:
    QSet<QString> m_seen;
    QList<GameInstall> m_installs;
};

} // namespace

QString host_os_text(HostOS host)
{
    // Without a default case a compiler can warn when HostOS gains a value; the return after the
    // switch serves values outside the enumerators.
    switch (host) {
    case HostOS::Windows:
        return QStringLiteral("windows");
    case HostOS::MacOS:
        return QStringLiteral("macos");
    case HostOS::Linux:
        return QStringLiteral("linux");
    }
    return QString();
}

QString install_kind_text(InstallKind kind)
{
    switch (kind) {
    case InstallKind::steam:
        return QStringLiteral("steam");
    case InstallKind::gog:
        return QStringLiteral("gog");
    case InstallKind::beamdog:
        return QStringLiteral("beamdog");
    case InstallKind::wine:
        return QStringLiteral("wine");
    case InstallKind::manual:
        return QStringLiteral("manual");
    case InstallKind::unknown:
        return QStringLiteral("unknown");
    }
    return QString();
}

QString edition_text(Edition edition)
{
    return edition == Edition::enhanced ? QStringLiteral("enhanced") : QStringLiteral("diamond");
}

std::optional<HostOS> host_os_from_text(const QString& text)
{
    // Searches through host_os_text, so both directions share one set of strings. The match is
    // exact: "Windows" gives nothing. A new host must be added to this list or its text cannot be
    // read back.
    for (HostOS h : {HostOS::Windows, HostOS::MacOS, HostOS::Linux})
        if (host_os_text(h) == text) return h;
    return std::nullopt;
}

std::optional<InstallKind> install_kind_from_text(const QString& text)
{
    // Must name each InstallKind, for the same reason as the list in host_os_from_text.
    for (InstallKind k : {InstallKind::steam, InstallKind::gog, InstallKind::beamdog, InstallKind::wine,
                          InstallKind::manual, InstallKind::unknown})
        if (install_kind_text(k) == text) return k;
    return std::nullopt;
}

std::optional<Edition> edition_from_text(const QString& text)
{
    for (Edition e : {Edition::enhanced, Edition::diamond})
        if (edition_text(e) == text) return e;
    return std::nullopt;
}

HostOS host_os_for_platform(const QString& platform_name)
{
    // Tests the start and not the whole name, because "darwin" contains "win" too.
    if (platform_name.startsWith(QLatin1String("win"))) return HostOS::Windows;
    if (platform_name == QLatin1String("darwin")) return HostOS::MacOS;
    return HostOS::Linux;
}

HostOS current_host_os()
{
#if defined(Q_OS_WIN)
    return host_os_for_platform(QStringLiteral("win32"));
#elif defined(Q_OS_MACOS)
    return host_os_for_platform(QStringLiteral("darwin"));
#else
    return host_os_for_platform(QStringLiteral("linux"));
#endif
}

QString edition_display_name(Edition edition)
{
    return edition == Edition::enhanced ? QStringLiteral("Enhanced Edition") : QStringLiteral("Diamond");
}

std::optional<QString> edition_steam_app_id(Edition edition)
{
    if (edition == Edition::enhanced) return QStringLiteral("704450");
    return std::nullopt;
}

std::optional<QString> edition_steam_workshop_id(Edition edition)
{
    return edition_steam_app_id(edition);
}

DiscoveryEnvironment DiscoveryEnvironment::from_system()
{
    // A snapshot: variables changed after this call are not seen through the returned object.
    DiscoveryEnvironment env;
    env.home = QDir::homePath();
    env.environment = QProcessEnvironment::systemEnvironment();
    env.host = current_host_os();
    return env;
}

std::optional<QString> DiscoveryEnvironment::variable(const QString& name) const
{
    if (!environment.contains(name)) return std::nullopt;
    const QString value = environment.value(name);
    // Treating empty as unset lets the callers' value_or defaults apply; an empty PROGRAMFILES
    // would otherwise lead to relative paths.
    if (value.isEmpty()) return std::nullopt;
    return value;
}

QString DiscoveryEnvironment::expand_home(const QString& path) const
{
    if (path == QLatin1String("~")) return home;
    // "~/games" becomes the home folder plus "games", mid(2) dropping the tilde and its separator.
    // "~other/games" is returned unchanged.
    if (path.size() > 1 && path.front() == QLatin1Char('~') && is_separator(path.at(1)))
        return join(home, path.mid(2));
    return path;
}

bool GameInstall::exists() const
{
    return is_folder(root);
}

bool looks_like_nwn_root(const QString& path)
{
    if (!is_folder(path)) return false;
    // One listing compared in lower case finds "Data" on a case-sensitive file system, where
    // probing for fixed names would miss it. The marker and executable names must therefore be
    // lower case themselves. Order does not matter, as a single match is enough.
    const QStringList names = QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        const QString lower = name.toLower();
        for (const char* marker : NWN_ROOT_MARKERS)
            if (lower == QLatin1String(marker)) return true;
        for (const char* exe : NWN_EXECUTABLES)
            if (lower == QLatin1String(exe)) return true;
    }
    return false;
}

QStringList steam_library_roots(const DiscoveryEnvironment& env)
{
    switch (env.host) {
    case HostOS::MacOS:
        return {join(env.home, {"Library", "Application Support", "Steam", "steamapps"})};
    case HostOS::Linux:
        // The first two often lead to the same folder through a link, which InstallList then lists
        // once. The third is where the Flatpak package keeps its data.
        return {join(env.home, {".steam", "steam", "steamapps"}),
                join(env.home, {".local", "share", "Steam", "steamapps"}),
                join(env.home, {".var", "app", "com.valvesoftware.Steam", "data", "Steam", "steamapps"})};
    case HostOS::Windows: {
        // The default also serves a Windows environment built on another host. Separators may mix,
        // as in "C:\Program Files (x86)/Steam/steamapps".
        const QString program_files = env.variable(QStringLiteral("PROGRAMFILES(X86)"))
                                          .value_or(QStringLiteral("C:\\Program Files (x86)"));
        return {join(program_files, {"Steam", "steamapps"})};
    }
    }
    return {};
}

QStringList steam_candidates(const DiscoveryEnvironment& env)
{
    QStringList out;
    for (const QString& root : steam_library_roots(env))
        out << join(root, {"common", "Neverwinter Nights"});
    return out;
}

QStringList gog_candidates(const DiscoveryEnvironment& env)
{
    switch (env.host) {
    case HostOS::MacOS:
        return {join(join(env.home, {"Library", "Application Support", "GOG.com"}), EE_FOLDER),
                join(QStringLiteral("/Applications/") + EE_FOLDER + QStringLiteral(".app"),
                     {"Contents", "Resources"})};
    case HostOS::Linux:
        return {join(join(env.home, {"GOG Games"}), EE_FOLDER),
                join(join(env.home, {".local", "share", "GOG.com"}), EE_FOLDER)};
    case HostOS::Windows: {
        const QString program_files =
            env.variable(QStringLiteral("PROGRAMFILES")).value_or(QStringLiteral("C:\\Program Files"));
        return {join(join(program_files, {"GOG Galaxy", "Games"}), EE_FOLDER),
                join(QStringLiteral("C:\\GOG Games"), EE_FOLDER)};
    }
    }
    return {};
}

QStringList wine_prefixes(const DiscoveryEnvironment& env)
{
    QStringList candidates;
    if (const auto prefix = env.variable(QStringLiteral("WINEPREFIX"))) candidates << *prefix;
    candidates << join(env.home, {".wine"});
    // Hosts other than macOS get the Linux location; discover_installs does not come here for
    // Windows.
    const QString bottles = env.host == HostOS::MacOS
                                ? join(env.home, {"Library", "Application Support", "CrossOver", "Bottles"})
                                : join(env.home, {".cxoffice"});
    if (is_folder(bottles)) candidates << sub_folders(bottles);

    QStringList out;
    QSet<QString> seen;
    for (const QString& candidate : candidates) {
        // WINEPREFIX may hold a literal "~" that no shell has expanded.
        const QString path = QDir::cleanPath(env.expand_home(candidate));
        if (!is_folder(path)) continue;
        // Compares resolved paths but returns the path as reached: with WINEPREFIX set to ~/.wine,
        // the default candidate after it is dropped as a repeat.
        const QString key = identity_key(path);
        if (seen.contains(key)) continue;
        seen.insert(key);
        out << path;
    }
    return out;
}

// For "C:\GOG Games\X" in prefix "/p", drive becomes "c" and rest "GOG Games/X". The path then
// goes through "/p/dosdevices/c:" or, without that entry, to "/p/drive_c/GOG Games/X".
QString resolve_wine_path(const QString& windows_path, const QString& prefix)
{
    QString rest = windows_path;
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString drive;
    if (rest.size() >= 2 && rest.at(1) == QLatin1Char(':')) {
        // Wine names its drive entries in lower case, which matters on a case-sensitive file
        // system.
        drive = rest.left(1).toLower();
        rest.remove(0, 2);
    }
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);

    if (!drive.isEmpty()) {
        const QString device = join(join(prefix, {"dosdevices"}), drive + QLatin1Char(':'));
        std::error_code ec;
        // exists follows links, so a drive entry whose target is gone counts as absent.
        if (fs::exists(native_path(device), ec)) {
            // Follow the drive link and whatever links the rest passes through, as far as they exist.
            const fs::path resolved = fs::weakly_canonical(native_path(join(device, rest)), ec);
            // On an error while resolving, control falls through to the drive_c path.
            if (!ec) return from_native(resolved);
        }
    }
    // Serves any drive letter without an entry, so "D:\x" also ends up under drive_c.
    return join(join(prefix, {"drive_c"}), rest);
}

bool is_network_path(const QString& path)
{
    if (path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//"))) return true;
    QString text = path;
    // After this, "\mnt\x" is judged like "/mnt/x", while "C:\mnt" fails the next test because it
    // starts with a drive.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!text.startsWith(QLatin1Char('/'))) return false;
    // Skipping empty parts passes over the one before the leading slash, so "/mnt/nas" gives
    // "mnt". The names compare with case: "/volumes" is not matched.
    const QString first = text.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    return first == QLatin1String("mnt") || first == QLatin1String("net") ||
           first == QLatin1String("media") || first == QLatin1String("Volumes");
}

QString user_documents_dir(const DiscoveryEnvironment& env, const std::optional<QString>& wine_prefix)
{
    if (wine_prefix) {
        const QString users = join(*wine_prefix, {"drive_c", "users"});
        QString user;
        // Takes the first folder in name order that is not one of the shared ones; with "Public",
        // "anna" and "ben" that is "anna".
        for (const QString& folder : sub_folders(users)) {
            const QString name = QFileInfo(folder).fileName();
            if (name != QLatin1String("Public") && name != QLatin1String("All Users")) {
                user = name;
                break;
            }
        }
        // A prefix without a user folder still gets a path, because callers are promised a
        // location and not an existing folder.
        if (user.isEmpty()) user = env.variable(QStringLiteral("USER")).value_or(QStringLiteral("crossover"));
        return join(join(users, user), {"Documents", "Neverwinter Nights"});
    }
    if (env.host == HostOS::Linux) return join(env.home, {".local", "share", "Neverwinter Nights"});
    return join(env.home, {"Documents", "Neverwinter Nights"});
}

QList<GameInstall> discover_installs(const DiscoveryEnvironment& env, bool include_wine,
                                     const QStringList& extra_roots)
{
    InstallList found;
    for (const QString& root : steam_candidates(env))
        if (looks_like_nwn_root(root))
            found.add({root, Edition::enhanced, InstallKind::steam, std::nullopt, false});
    for (const QString& root : gog_candidates(env))
        if (looks_like_nwn_root(root))
            found.add({root, Edition::enhanced, InstallKind::gog, std::nullopt, false});
    if (include_wine && env.host != HostOS::Windows) {
        // The prefix is stored with the install, which makes is_wine true and lets a caller pass
        // it on to user_documents_dir.
        for (const QString& prefix : wine_prefixes(env)) {
            for (const char* candidate : WINE_CANDIDATES) {
                const QString root = resolve_wine_path(QString::fromUtf8(candidate), prefix);
                if (looks_like_nwn_root(root))
                    found.add({root, Edition::enhanced, InstallKind::wine, prefix, false});
            }
        }
    }
    // Comes last, so a folder already discovered keeps its earlier kind. A folder that does not
    // look like a game is dropped silently, even though the caller named it. Only these roots are
    // tested for being on a network.
    for (const QString& root : extra_roots)
        if (looks_like_nwn_root(root))
            found.add({root, Edition::enhanced, InstallKind::manual, std::nullopt, is_network_path(root)});
    return found.take();
}

} // namespace brinmarch
