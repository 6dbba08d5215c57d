#include "quillmoor/ui/app/settings.h"

#include "brinmarch/small_file.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/ui/kit/tokens.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>

namespace quillmoor::ui {

namespace {

// A settings file this large is not one of ours; reading it whole would only cost memory.
constexpr qint64 MAX_SETTINGS_BYTES = 16 * 1024 * 1024;

// Truth value of a present key: false, null, 0, "", [] and {} are false.
bool truth(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double:
        return v.toDouble() != 0.0;
    case QJsonValue::String:
        return !v.toString().isEmpty();
    case QJsonValue::Array:
        return !v.toArray().isEmpty();
    case QJsonValue::Object:
        return !v.toObject().isEmpty();
    default:
        return false;
    }
}

bool flag(const QJsonObject& o, const char* key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() ? fallback : truth(v);
}

std::optional<QString> folder(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString() || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

void append_hex4(QByteArray& out, char16_t unit)
{
    static const char HEX[] = "0123456789abcdef";
    out += "\\u";
    out += HEX[(unit >> 12) & 0xF];
    out += HEX[(unit >> 8) & 0xF];
    out += HEX[(unit >> 4) & 0xF];
    out += HEX[unit & 0xF];
}

// A JSON string literal in pure ASCII: every UTF-16 unit outside the printable range escaped.
QByteArray json_quote(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        default:
            if (u >= 0x20 && u <= 0x7E)
                out += static_cast<char>(u);
            else
                append_hex4(out, u);
        }
    }
    out += '"';
    return out;
}

QByteArray json_bool(bool b) { return b ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); }

FolderDetection& process_detection()
{
    static FolderDetection detection;
    return detection;
}

std::optional<QString> existing_folder(const std::optional<QString>& path)
{
    if (path && !path->isEmpty() && QFileInfo(*path).isDir())
        return path;
    return std::nullopt;
}

// A folder as the settings file keeps it: absolute and clean, so it means the same folder to a
// run started anywhere else. Empty stays empty.
std::optional<QString> absolute_folder(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return path;
    return QDir::cleanPath(QFileInfo(*path).absoluteFilePath());
}

std::optional<QString> call_detection(const std::function<std::optional<QString>()>& fn)
{
    if (!fn)
        return std::nullopt;
    try {
        return fn();
    } catch (...) {
        // Detection that fails finds nothing; start-up goes on.
        return std::nullopt;
    }
}

// The file's bytes; none when it is there but cannot be read whole.
std::optional<QByteArray> read_file(const QString& path)
{
    return brinmarch::read_small_file(path, MAX_SETTINGS_BYTES).bytes;
}

// Moves the file to the first free "<name>.unreadable[-n]" beside it; the new path, or empty when
// it could not be moved.
QString set_aside(const QString& path)
{
    for (int n = 1; n < 1000; ++n) {
        const QString aside =
            path + QStringLiteral(".unreadable") + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        if (QFileInfo::exists(aside))
            continue;
        return QFile::rename(path, aside) ? aside : QString();
    }
    return {};
}

} // namespace

namespace {

std::optional<QJsonObject> settings_object(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

bool settings_readable(const QByteArray& bytes) { return settings_object(bytes).has_value(); }

StoredSettings parse_settings(const QByteArray& bytes)
{
    StoredSettings out;
    const std::optional<QJsonObject> object = settings_object(bytes);
    if (!object)
        return out;
    const QJsonObject& o = *object;

    const QJsonValue theme = o.value(QLatin1String("save_editor_theme"));
    if (theme.isString() && themes().contains(theme.toString()))
        out.save_editor_theme = theme.toString();
    out.hak_item_icons = flag(o, "hak_item_icons", true);
    out.exact_item_icons = flag(o, "exact_item_icons", true);
    out.enable_class_level_editing = flag(o, "enable_class_level_editing", false);

    const QJsonValue dirs = o.value(QLatin1String("extra_save_dirs"));
    if (dirs.isArray()) {
        for (const QJsonValue& entry : dirs.toArray()) {
            if (entry.isString() && !entry.toString().isEmpty())
                out.extra_save_dirs.append(entry.toString());
        }
    }
    const QJsonValue geometry = o.value(QLatin1String("window_geometry"));
    if (geometry.isString())
        out.window_geometry = geometry.toString();
    out.game_root = folder(o, "game_root");
    out.game_user_dir = folder(o, "game_user_dir");
    return out;
}

QByteArray settings_text(const StoredSettings& s)
{
    QList<QByteArray> items;
    items << "  \"save_editor_theme\": " + json_quote(s.save_editor_theme);
    items << "  \"hak_item_icons\": " + json_bool(s.hak_item_icons);
    items << "  \"exact_item_icons\": " + json_bool(s.exact_item_icons);
    items << "  \"enable_class_level_editing\": " + json_bool(s.enable_class_level_editing);
    if (!s.extra_save_dirs.isEmpty()) {
        QList<QByteArray> entries;
        for (const QString& dir : s.extra_save_dirs)
            entries << "    " + json_quote(dir);
        items << "  \"extra_save_dirs\": [\n" + entries.join(",\n") + "\n  ]";
    }
    if (!s.window_geometry.isEmpty())
        items << "  \"window_geometry\": " + json_quote(s.window_geometry);
    if (s.game_root)
        items << "  \"game_root\": " + json_quote(*s.game_root);
    if (s.game_user_dir)
        items << "  \"game_user_dir\": " + json_quote(*s.game_user_dir);
    return "{\n" + items.join(",\n") + "\n}";
}


void set_folder_detection(FolderDetection detection) { process_detection() = std::move(detection); }

std::optional<QString> default_game_root() { return call_detection(process_detection().game_root); }

std::optional<QString> default_user_dir() { return existing_folder(call_detection(process_detection().user_dir)); }

StandaloneHost::StandaloneHost(std::optional<QString> game_root, std::optional<QString> game_user_dir,
                               std::optional<QString> settings_dir, std::optional<FolderDetection> detection)
{
    const QString dir = settings_dir ? *settings_dir : default_settings_dir();
    m_path = QDir(*absolute_folder(dir)).filePath(QString::fromLatin1(STANDALONE_SETTINGS));

    QByteArray bytes;
    if (QFileInfo::exists(m_path)) {
        const std::optional<QByteArray> held = read_file(m_path);
        // An empty file holds nothing to keep.
        if (held && (held->trimmed().isEmpty() || settings_readable(*held))) {
            bytes = *held;
        } else if (const QString aside = set_aside(m_path); !aside.isEmpty()) {
            m_notice = QStringLiteral("The settings file %1 could not be read, so the editor starts with its "
                                      "default settings.\n\nThe file was kept as %2.")
                           .arg(QDir::toNativeSeparators(m_path), QDir::toNativeSeparators(aside));
        } else {
            m_may_write = false;
            m_notice = QStringLiteral("The settings file %1 could not be read, so the editor starts with its "
                                      "default settings.\n\nThe file is left as it is, and changes to the "
                                      "settings are not saved in this run.")
                           .arg(QDir::toNativeSeparators(m_path));
        }
    }
    const StoredSettings read = parse_settings(bytes);
    m_theme = read.save_editor_theme;
    m_hak_item_icons = read.hak_item_icons;
    m_exact_item_icons = read.exact_item_icons;
    m_class_level_editing = read.enable_class_level_editing;
    m_extra_dirs = read.extra_save_dirs;
    m_geometry = read.window_geometry;
    m_remembered = {read.game_root, read.game_user_dir};

    auto detect_root = [&]() -> std::optional<QString> {
        return detection ? call_detection(detection->game_root) : default_game_root();
    };
    auto detect_user = [&]() -> std::optional<QString> {
        return detection ? existing_folder(call_detection(detection->user_dir)) : default_user_dir();
    };
    // An option is taken as typed; a remembered folder only while it still exists, so the editor
    // is never tied to a folder that has gone.
    if (game_root)
        m_ctx.game_root = absolute_folder(game_root);
    else if (auto remembered = existing_folder(read.game_root))
        m_ctx.game_root = remembered;
    else
        m_ctx.game_root = detect_root();
    if (game_user_dir)
        m_ctx.game_user_dir = absolute_folder(game_user_dir);
    else if (auto remembered = existing_folder(read.game_user_dir))
        m_ctx.game_user_dir = remembered;
    else
        m_ctx.game_user_dir = detect_user();

    // A file that already says all this is left alone: no write on every start.
    if (bytes.isEmpty() || settings_text(stored()) != bytes)
        remember_paths();
}

StoredSettings StandaloneHost::stored() const
{
    StoredSettings s;
    s.save_editor_theme = m_theme;
    s.hak_item_icons = m_hak_item_icons;
    s.exact_item_icons = m_exact_item_icons;
    s.enable_class_level_editing = m_class_level_editing;
    s.extra_save_dirs = m_extra_dirs;
    s.window_geometry = m_geometry;
    // A folder of this run that is not there (a mistyped --user-dir) is never written: the file
    // keeps the folder it remembered, so the next plain start still finds it.
    const auto kept = [](const std::optional<QString>& in_use, const std::optional<QString>& remembered) {
        if (existing_folder(in_use)) return in_use;
        return existing_folder(remembered);
    };
    s.game_root = kept(m_ctx.game_root, m_remembered.game_root);
    s.game_user_dir = kept(m_ctx.game_user_dir, m_remembered.game_user_dir);
    return s;
}

HostSettings StandaloneHost::settings() const
{
    return {m_run_theme.value_or(m_theme), m_hak_item_icons, m_exact_item_icons, m_class_level_editing};
}

void StandaloneHost::use_theme_for_this_run(const QString& name)
{
    if (themes().contains(name))
        m_run_theme = name;
}

bool StandaloneHost::set_save_editor_theme(const QString& name)
{
    if (!themes().contains(name))
        return true; // offered, but the name is ignored and nothing is written
    m_theme = name;
    m_run_theme.reset(); // the player's own choice outlasts the command line's
    remember_paths();
    return true;
}

bool StandaloneHost::set_window_geometry(const QString& base64)
{
    if (m_geometry_for_this_run_only)
        return true;
    m_geometry = base64;
    remember_paths();
    return true;
}

void StandaloneHost::set_extra_save_dirs(const QStringList& dirs)
{
    m_extra_dirs.clear();
    for (const QString& dir : dirs)
        m_extra_dirs.append(*absolute_folder(dir));
    remember_paths();
}

void StandaloneHost::set_game_paths(const std::optional<QString>& game_root,
                                    const std::optional<QString>& game_user_dir)
{
    if (game_root)
        m_ctx.game_root = absolute_folder(game_root);
    if (game_user_dir)
        m_ctx.game_user_dir = absolute_folder(game_user_dir);
    remember_paths();
}

void StandaloneHost::set_item_icon_options(std::optional<bool> hak_item_icons, std::optional<bool> exact_item_icons)
{
    if (hak_item_icons)
        m_hak_item_icons = *hak_item_icons;
    if (exact_item_icons)
        m_exact_item_icons = *exact_item_icons;
    remember_paths();
}

void StandaloneHost::set_class_level_editing(bool enabled)
{
    m_class_level_editing = enabled;
    remember_paths();
}

void StandaloneHost::remember_paths()
{
    // Through a temporary file and a rename: a crash mid-write must not leave a truncated file,
    // which would read as empty and lose every setting.
    if (!m_may_write)
        return;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    try {
        file_ops().write_file(m_path, settings_text(stored()));
    } catch (const std::exception& e) {
        qWarning("settings not saved: %s", e.what());
    }
}

} // namespace quillmoor::ui
