// Runs clang over every source of the build (its compile commands, tests, benchmarks and fuzz
// targets among them) with -fsyntax-only, so that a source only GCC takes fails the test run
// before the fuzz and sanitizer builds, which need clang, find it.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>

#include <cstdio>
#include <optional>
#include <vector>

namespace
{

constexpr int SKIPPED = 77;

struct Job {
    QString directory;
    QString command;
    QString file;
};

// The build's own command with clang in place of the compiler (and of a launcher before it), and
// without the outputs: no object, no dependency file.
QString syntax_only(QString command, const QString& clang)
{
    static const QRegularExpression compiler(QStringLiteral(R"(^\s*(\S*ccache\s+)?\S+)"));
    static const QRegularExpression outputs(QStringLiteral(R"(\s-(?:o|MT|MF|MQ)\s+\S+|\s-MD\b|\s-MMD\b)"));
    command.replace(compiler, clang);
    command.remove(outputs);
    return command + QStringLiteral(" -fsyntax-only -w");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: clang_syntax_check <compile_commands.json> [<source> ...]\n"
                             "(further sources are fuzz entry points, checked with the flags of the build's first fuzz target)\n");
        return 2;
    }
    const QString clang = QStandardPaths::findExecutable(QStringLiteral("clang++"));
    if (clang.isEmpty()) {
        std::fprintf(stderr, "clang++ is not on the search path; ./dev installs it\n");
        return SKIPPED;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s cannot be read\n", argv[1]);
        return 2;
    }
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    std::vector<Job> jobs;
    std::optional<Job> fuzz_target;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        jobs.push_back({entry.value(QStringLiteral("directory")).toString(),
                        entry.value(QStringLiteral("command")).toString(),
                        entry.value(QStringLiteral("file")).toString()});
    }
    for (const Job& job : jobs)
        if (job.file.endsWith(QStringLiteral("_fuzz.cpp"))) {
            fuzz_target = job;
            break;
        }
    for (int i = 2; i < argc; ++i) {
        if (!fuzz_target) {
            std::fprintf(stderr, "the build has no fuzz target whose flags %s could take\n", argv[i]);
            return 2;
        }
        Job extra = *fuzz_target;
        // A fuzz entry point is built once per target, each naming its own.
        extra.command.replace(fuzz_target->file, QString::fromLocal8Bit(argv[i]));
        extra.command += QStringLiteral(R"( '-DFUZZ_ENTRY_NAME="syntax_check"')");
        extra.file = QString::fromLocal8Bit(argv[i]);
        jobs.push_back(extra);
    }
    if (jobs.empty()) {
        std::fprintf(stderr, "%s lists no source\n", argv[1]);
        return 2;
    }

    QMutex lock;
    int failed = 0;
    QThreadPool pool;
    for (const Job& job : jobs) {
        pool.start([&, job] {
            QProcess run;
            run.setWorkingDirectory(job.directory);
            run.setProcessChannelMode(QProcess::MergedChannels);
            run.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), syntax_only(job.command, clang)});
            const bool finished = run.waitForFinished(-1);
            const QByteArray said = run.readAll();
            if (finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0) return;
            const QMutexLocker hold(&lock);
            ++failed;
            std::fprintf(stderr, "clang does not take %s:\n%s\n", qPrintable(job.file), said.constData());
        });
    }
    pool.waitForDone();
    if (failed) {
        std::fprintf(stderr, "%d of %zu sources do not compile with clang\n", failed, jobs.size());
        return 1;
    }
    std::printf("%zu sources compile with clang\n", jobs.size());
    return 0;
}
