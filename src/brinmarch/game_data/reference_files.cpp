/*
 * Locates reference data files and converts between their bytes and the text or id maps the
 * program works with. reference_data_file picks a path, looking at the environment and the folders
 * afresh on each call. Text files are decoded by the mark at their start and can then be cut into
 * lines; JSON maps pass through gunzip when compressed and then through parse_json_id_map.
 * encode_reference_text, json_id_map_bytes and gzip go the other way. Failures leave as exceptions
 * except in load_json_id_map_or_empty, which logs them and returns an empty map.
 */
#include "brinmarch/game_data/reference_files.h"

#include "brinmarch/formats/table_2da.h"
#include "brinmarch/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QStandardPaths>
#include <QStringDecoder>

#include <zlib.h>

#include <cmath>
#include <cstring>

namespace brinmarch
{

namespace
{

QString named(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("reference data") : path;
}

bool is_folder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString strict_decode(QStringDecoder::Encoding encoding, const char* data, qsizetype size,
                      const QString& path)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(data, size));
    // A UTF-16 text of odd length leaves a byte the decoder holds back, and Qt lets unpaired
    // surrogates through; both are errors too.
    bool bad = decoder.hasError() || (encoding != QStringDecoder::Utf8 && size % 2 != 0);
    for (qsizetype i = 0; !bad && i < text.size(); ++i) {
        const QChar c = text[i];
        // A high surrogate followed by a low one is a proper pair and is stepped over whole: D83D
        // DE00 passes, while DE00 alone, or D83D as the last unit, is caught by the next test.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            bad = true;
    }
    if (bad)
        throw FormatError(QStringLiteral("%1 is not valid %2 text")
                              .arg(named(path), encoding == QStringDecoder::Utf8 ? QStringLiteral("UTF-8")
                                                                                 : QStringLiteral("UTF-16")));
    return text;
}

} // namespace

QString reference_data_dir()
{
    const QString env = qEnvironmentVariable("BRINMARCH_DATA_DIR");
    if (is_folder(env)) return QDir::cleanPath(env);
    // Without an application object Qt gives an empty executable folder, and the first candidate
    // would become /data at the file system root.
    if (QCoreApplication::instance()) {
        const QString app = QCoreApplication::applicationDirPath();
        for (const QString& candidate :
             {app + QStringLiteral("/data"), app + QStringLiteral("/../share/quillmoor/data"),
              app + QStringLiteral("/../Resources/data")})
            if (is_folder(candidate)) return QDir::cleanPath(candidate);
    }
    return QStringLiteral(BRINMARCH_DATA_DIR);
}

QString user_reference_data_dir()
{
    if (!QCoreApplication::instance()) return {};
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("data"));
}

QString reference_data_file(const QString& name)
{
    // The override is tested before the user folder because reference_data_dir would look at it
    // only afterwards, when a user's copy had already won.
    const QString env = qEnvironmentVariable("BRINMARCH_DATA_DIR");
    if (is_folder(env)) return QDir(QDir::cleanPath(env)).filePath(name);
    const QString user = user_reference_data_dir();
    if (!user.isEmpty()) {
        const QString path = QDir(user).filePath(name);
        if (QFileInfo(path).isFile()) return path;
    }
    return QDir(reference_data_dir()).filePath(name);
}

QString decode_reference_text(const Bytes& bytes, const QString& path)
{
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE)
        return strict_decode(QStringDecoder::Utf16LE, bytes.constData() + 2, n - 2, path);
    if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF)
        return strict_decode(QStringDecoder::Utf16BE, bytes.constData() + 2, n - 2, path);
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        return strict_decode(QStringDecoder::Utf8, bytes.constData() + 3, n - 3, path);
    // Each byte becomes the character of the same number, so this branch cannot fail; UTF-8
    // without its mark also lands here.
    return QString::fromLatin1(bytes);
}

QStringList split_reference_lines(const QString& text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    // For "a\r\n\nb\n" the CR at 1 ends "a" and takes its LF along, the LF at 3 adds an empty line
    // and the one at 5 ends "b"; start is then 6, the size, so no line follows.
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (!is_reference_line_break(c)) continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.append(text.mid(start));
    return lines;
}

Bytes gunzip(const Bytes& data, const QString& path, qint64 limit)
{
    const auto damaged = [&](const char* why) {
        return FormatError(
            QStringLiteral("%1 is not a valid gzip stream: %2").arg(named(path), QLatin1String(why)));
    };
    if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0x1F ||
        static_cast<unsigned char>(data[1]) != 0x8B)
        throw damaged("no gzip header");

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // The 16 added to the window bits makes zlib expect a gzip wrapper; the zeroed structure
    // selects its default allocator.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw damaged("cannot start inflating");
    // Set up only once inflateInit2 has succeeded, so that the return and every throw below
    // release zlib's state.
    struct Guard {
        z_stream* zs;
        ~Guard() { inflateEnd(zs); }
    } guard{&zs};

    Bytes out;
    const auto* in = reinterpret_cast<const Bytef*>(data.constData());
    qint64 left = data.size();
    char chunk[1 << 16];
    for (;;) {
        if (zs.avail_in == 0 && left > 0) {
            // avail_in is narrower than the data size can be, so the input is handed over in
            // slices of at most 1 GiB.
            const uInt take = static_cast<uInt>(std::min<qint64>(left, qint64(1) << 30));
            zs.next_in = const_cast<Bytef*>(in);
            zs.avail_in = take;
            in += take;
            left -= take;
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw damaged(zs.msg ? zs.msg : "inflate failed");
        const qint64 produced = qint64(sizeof chunk) - zs.avail_out;
        // Tested before the append, so the output stays within the limit for all members together,
        // however strongly the input is compressed.
        if (out.size() + produced > limit) throw damaged("inflated data is too large");
        out.append(chunk, produced);
        if (rc == Z_STREAM_END) {
            if (zs.avail_in == 0 && left == 0) return out;
            // Another member may follow, as `cat a.gz b.gz` makes.
            if (zs.avail_in < 2 || zs.next_in[0] != 0x1F || zs.next_in[1] != 0x8B)
                throw damaged("trailing data after the stream");
            // The reset keeps the input position, so the next round starts at the following
            // member's header and appends to the same output.
            if (inflateReset(&zs) != Z_OK) throw damaged("cannot restart inflating");
        } else if (rc == Z_BUF_ERROR) {
            // No progress with a fresh output buffer: the input ran out inside the stream.
            throw damaged("the stream is cut short");
        }
    }
}

Bytes gzip(const Bytes& data)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw FormatError(QStringLiteral("cannot start gzip compression"));
    Bytes out;
    // The bound is asked after deflateInit2 because it depends on those settings. It leaves room
    // for a single deflate call to end the stream.
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 64);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const qsizetype written = out.size() - zs.avail_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw FormatError(QStringLiteral("gzip compression failed"));
    out.truncate(written);
    return out;
}

IdTextMap parse_json_id_map(const Bytes& utf8, const QString& path)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatError(QStringLiteral("%1 is not valid JSON: %2 at offset %3")
                              .arg(named(path), error.errorString())
                              .arg(error.offset));
    if (!doc.isObject()) throw FormatError(QStringLiteral("%1 does not hold a JSON object").arg(named(path)));
    IdTextMap map;
    const QJsonObject object = doc.object();
    // The object walks its keys in text order, "10" before "2"; the map restores id order. When
    // two keys read as the same id, the later one in that walk wins.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<int> id = parse_int_cell(it.key());
        if (!id) continue;
        const QJsonValue value = it.value();
        if (value.isString()) {
            map[*id] = value.toString();
        } else if (value.isDouble()) {
            const double d = value.toDouble();
            // Whole numbers come out in plain digits: 1e3 gives "1000". Below 9.0e15, which is
            // under 2^53, a double holds every integer exactly and the cast cannot overflow; 2.50
            // takes the other branch and gives "2.5".
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
                map[*id] = QString::number(static_cast<qint64>(d));
            else
                map[*id] = QString::number(d, 'g', QLocale::FloatingPointShortest);
        }
    }
    return map;
}

IdTextMap load_json_id_map(const QString& path, bool compressed)
{
    if (!QFileInfo(path).isFile()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw IoError(path, file.errorString());
    Bytes bytes = file.readAll();
    // readAll does not report a failure by itself, and without this test a partly read file would
    // go on to be parsed.
    if (file.error() != QFileDevice::NoError) throw IoError(path, file.errorString());
    if (compressed) bytes = gunzip(bytes, path);
    return parse_json_id_map(bytes, path);
}

IdTextMap load_json_id_map_or_empty(const QString& path, bool compressed, const QString& logger_name)
{
    try {
        return load_json_id_map(path, compressed);
    } catch (const std::exception& e) {
        qCWarning(get_logger(logger_name), "ignoring reference data file %s: %s", qUtf8Printable(path),
                  e.what());
        return {};
    }
}

Bytes encode_reference_text(const QString& text)
{
    // The mark is what sends the file to the UTF-8 branch of decode_reference_text; without it,
    // text beyond ASCII would be read back as Latin-1.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

Bytes json_id_map_bytes(const IdTextMap& map)
{
    // QJsonObject would sort the keys as text ("10" before "2"); the files are kept in id order.
    Bytes out = "{";
    bool first = true;
    for (const auto& [id, text] : map) {
        out += first ? "\n" : ",\n";
        first = false;
        // Qt quotes and escapes one member at a time: id 2 with text a gives {"2":"a"}, nine
        // characters, and dropping the braces leaves the seven of "2":"a". An empty map skips the
        // loop and comes out as the two braces on separate lines.
        const QJsonDocument one(QJsonObject{{QString::number(id), text}});
        Bytes member = one.toJson(QJsonDocument::Compact);
        out += ' ';
        out += member.mid(1, member.size() - 2);
    }
    out += "\n}\n";
    return out;
}

} // namespace brinmarch
