// Replays every fuzz target over its seed files, so the targets build and run with any compiler.
#include "fuzz_targets.h"
#include "support/corpus.h"

#include <QByteArray>
#include <QFile>
#include <gtest/gtest.h>

std::vector<FuzzTarget>& fuzz_targets()
{
    static std::vector<FuzzTarget> targets;
    return targets;
}

TEST(FuzzReplay, EveryTargetRunsOverItsSeeds)
{
    ASSERT_FALSE(fuzz_targets().empty());
    int files = 0;
    for (const FuzzTarget& target : fuzz_targets()) {
        SCOPED_TRACE(target.name);
        // The empty input and a few tiny ones are seeds for every target.
        for (const QByteArray& tiny : {QByteArray(), QByteArray(1, '\0'), QByteArray(64, '\xff')})
            target.run(reinterpret_cast<const std::uint8_t*>(tiny.constData()), tiny.size());
        if (target.built_in_seeds)
            for (const std::string& seed : target.built_in_seeds())
                target.run(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
        QStringList folders, suffixes;
        for (const char* f : target.seed_folders) folders << QString::fromLatin1(f);
        for (const char* s : target.suffixes) suffixes << QString::fromLatin1(s);
        for (const QString& path : corpus::files(folders, suffixes)) {
            SCOPED_TRACE(path.toStdString());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            target.run(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
            ++files;
        }
    }
    if (files == 0)
        GTEST_SKIP() << "no fixtures found; replayed only the built-in seeds";
}
