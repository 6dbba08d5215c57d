// A stand-in for an NWScript compiler, for the driver's tests. It takes the command line the
// driver builds (-c, -i INCLUDES, -b OUTPUT, -n GAME_ROOT, then the source; earlier words are
// ignored, so it can also stand in for wine with the compiler's path as its first word) and
// wine drive paths ("Z:\tmp\x" is /tmp/x). It reads marker comments instead of NWScript:
//   #include "name"       opens name.nss in the include folder (or in GAME_ROOT), or fails
//   // defines: A B       these identifiers exist (in the source or any include)
//   // needs: A B         these must be defined, else "Undeclared identifier" errors
//   // fake: sleep S      sleeps S seconds first
//   // fake: exit0        writes nothing and exits 0
//   // fake: ncs-despite-errors   writes the script even when it reported errors
//   // fake: flood MB     prints MB megabytes of lines to its standard output first, then
//                         "last line before the end"
//   // fake: ncs-link T   leaves main.ncs as a link to T, and nothing else
//   // fake: ncs-size N   leaves a main.ncs of N bytes (sparse), and nothing else
// On success it writes OUTPUT/main.ncs: "NCS V1.0" and the names it included. When
// FAKE_NWNSC_LOG names a file it writes its arguments there, one a line, then CX_BOTTLE and
// WINEDEBUG.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace
{

QString host_path(const QString& path)
{
    if (!path.startsWith(QLatin1String("Z:"), Qt::CaseInsensitive)) return path;
    QString unix = path.mid(2);
    unix.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return unix;
}

struct Source {
    QString name;
    QStringList lines;
};

std::optional<Source> read_source(const QString& path, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return Source{name, QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'))};
}

void print(FILE* stream, const QString& line)
{
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
}

QStringList marker_words(const QString& line, const char* marker)
{
    const qsizetype at = line.indexOf(QLatin1String(marker));
    if (at < 0) return {};
    return line.mid(at + qsizetype(std::strlen(marker))).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    if (const QByteArray log = qgetenv("FAKE_NWNSC_LOG"); !log.isEmpty()) {
        QFile file(QString::fromLocal8Bit(log));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (const QString& arg : args)
                file.write(arg.toLocal8Bit() + '\n');
            file.write("CX_BOTTLE=" + qgetenv("CX_BOTTLE") + '\n');
            file.write("WINEDEBUG=" + qgetenv("WINEDEBUG") + '\n');
        }
    }

    QString include_dir, output_dir, game_root, source_path;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("-c")) continue;
        if ((arg == QLatin1String("-i") || arg == QLatin1String("-b") || arg == QLatin1String("-n")) &&
            i + 1 < args.size()) {
            const QString value = host_path(args[++i]);
            (arg == QLatin1String("-i")   ? include_dir
             : arg == QLatin1String("-b") ? output_dir
                                          : game_root) = value;
            continue;
        }
        source_path = host_path(arg);
    }
    if (source_path.isEmpty()) {
        print(stderr, QStringLiteral("Error: no source file given"));
        return 2;
    }
    const QString main_name = QFileInfo(source_path).fileName();
    const std::optional<Source> main_source = read_source(source_path, main_name);
    if (!main_source) {
        print(stderr, QStringLiteral("Error: cannot open %1").arg(source_path));
        return 2;
    }
    print(stdout, QStringLiteral("Compiling: %1").arg(main_name));

    const QString out_dir = output_dir.isEmpty() ? QFileInfo(source_path).path() : output_dir;
    const QString ncs_path = QDir(out_dir).filePath(QFileInfo(source_path).completeBaseName() + ".ncs");
    bool exit0 = false, despite_errors = false;
    for (const QString& line : main_source->lines) {
        const QStringList fake = marker_words(line, "// fake:");
        if (fake.isEmpty()) continue;
        if (fake[0] == QLatin1String("sleep") && fake.size() > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(qint64(fake[1].toDouble() * 1000)));
        else if (fake[0] == QLatin1String("flood") && fake.size() > 1) {
            const QByteArray chunk = QByteArray(1023, 'x') + '\n';
            for (qint64 n = qint64(fake[1].toDouble() * 1024); n > 0; --n)
                std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout);
            print(stdout, QStringLiteral("last line before the end"));
        } else if (fake[0] == QLatin1String("ncs-link") && fake.size() > 1) {
            return QFile::link(fake[1], ncs_path) ? 0 : 2;
        } else if (fake[0] == QLatin1String("ncs-size") && fake.size() > 1) {
            QFile ncs(ncs_path);
            return ncs.open(QIODevice::WriteOnly) && ncs.resize(fake[1].toLongLong()) ? 0 : 2;
        }
        else if (fake[0] == QLatin1String("exit0"))
            exit0 = true;
        else if (fake[0] == QLatin1String("ncs-despite-errors"))
            despite_errors = true;
    }
    if (exit0) {
        print(stdout, QStringLiteral("Compilation finished"));
        return 0;
    }

    // The source and its includes, each once, depth first.
    static const QRegularExpression include_pattern(QStringLiteral("^\\s*#include\\s*\"([^\"]+)\""));
    QList<Source> sources{*main_source};
    QStringList included;
    QStringList errors;
    QSet<QString> seen;
    for (qsizetype s = 0; s < sources.size(); ++s) {
        const Source source = sources[s];
        for (qsizetype n = 0; n < source.lines.size(); ++n) {
            const QRegularExpressionMatch match = include_pattern.match(source.lines[n]);
            if (!match.hasMatch()) continue;
            const QString name = match.captured(1);
            if (seen.contains(name)) continue;
            seen.insert(name);
            std::optional<Source> found;
            for (const QString& dir : {include_dir, game_root})
                if (!dir.isEmpty() && !found) found = read_source(QDir(dir).filePath(name + ".nss"), name);
            if (!found) {
                errors << QStringLiteral("%1(%2): Error: NSC1051: Unable to open include file \"%3\"")
                              .arg(source.name)
                              .arg(n + 1)
                              .arg(name);
                continue;
            }
            included << name;
            sources << *found;
        }
    }
    QSet<QString> defined;
    for (const Source& source : sources)
        for (const QString& line : source.lines)
            for (const QString& word : marker_words(line, "// defines:"))
                defined.insert(word);
    QSet<QString> reported;
    for (const Source& source : sources)
        for (qsizetype n = 0; n < source.lines.size(); ++n)
            for (const QString& word : marker_words(source.lines[n], "// needs:")) {
                if (defined.contains(word) || reported.contains(word)) continue;
                reported.insert(word);
                errors << QStringLiteral("%1(%2): Error: NSC1020: Undeclared identifier \"%3\"")
                              .arg(source.name)
                              .arg(n + 1)
                              .arg(word);
            }

    for (const QString& error : errors)
        print(stderr, error);
    if (!errors.isEmpty() && !despite_errors) {
        print(stdout, QStringLiteral("Compilation aborted with errors"));
        return 1;
    }
    QFile ncs(ncs_path);
    if (!ncs.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        print(stderr, QStringLiteral("Error: cannot write %1").arg(ncs.fileName()));
        return 2;
    }
    ncs.write("NCS V1.0");
    for (const QString& name : included)
        ncs.write(' ' + name.toLatin1());
    print(stdout, QStringLiteral("Compilation finished"));
    return errors.isEmpty() ? 0 : 1;
}
