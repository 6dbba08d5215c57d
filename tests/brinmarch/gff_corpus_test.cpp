// Every GFF file of the real-file corpus, loose or inside an archive, goes through
// read_gff and write_gff. Game-written files come back byte for byte; files written by the
// toolset, which lays out field indices differently, come back as an equal tree.
#include "brinmarch/formats/gff.h"
#include "support/corpus.h"
#include "support/erf_directory.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <iostream>

using namespace brinmarch;

namespace {

// Written by the toolset or other tools, not by the game: an equal tree, other bytes.
bool known_layout_difference(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("module_30haks.ifo"), QStringLiteral("repute.fac"), QStringLiteral("test_area.git"),
        QStringLiteral("las_spiked.uti"),
        // inside the toolset-built modules
        QStringLiteral("test_module.mod:repute.fac"), QStringLiteral("test_module.mod:test_area.git"),
        QStringLiteral("DockerDemo.mod:repute.fac"), QStringLiteral("DockerDemo.mod:start.git"),
    };
    return names.contains(name);
}

struct Blob {
    QString name; // file name, or archive:resource
    QString origin;
    QByteArray bytes;
};

bool is_gff(const QByteArray& b) { return b.size() >= 8 && b.mid(4, 4) == "V3.2"; }

std::vector<Blob> corpus_blobs()
{
    std::vector<Blob> out;
    for (const QString& path : corpus::files({QStringLiteral("gff")})) {
        QByteArray bytes = corpus::read(path);
        if (is_gff(bytes))
            out.push_back({QFileInfo(path).fileName(), corpus::display_name(path), bytes});
    }
    for (const QString& path : corpus::files({QStringLiteral("erf")})) {
        const QByteArray archive = corpus::read(path);
        for (const auto& res : test_erf::directory(archive)) {
            QByteArray bytes = archive.mid(res.offset, res.size);
            if (is_gff(bytes))
                out.push_back({QFileInfo(path).fileName() + QLatin1Char(':') + res.file_name(),
                               corpus::display_name(path) + QLatin1Char(':') + res.file_name(), bytes});
        }
    }
    return out;
}

} // namespace

TEST(GffCorpus, EveryFileWritesBackByteForByteOrAsAnEqualTree)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    int identical = 0;
    QStringList different;
    for (const Blob& blob : corpus_blobs()) {
        SCOPED_TRACE(blob.origin.toStdString());
        Gff gff;
        ASSERT_NO_THROW(gff = read_gff(blob.bytes));
        const Bytes written = write_gff(gff);
        if (written == blob.bytes) {
            ++identical;
            continue;
        }
        EXPECT_TRUE(known_layout_difference(blob.name))
            << "written back with other bytes though the game wrote it";
        EXPECT_EQ(written.size(), blob.bytes.size());
        const Gff again = read_gff(written);
        EXPECT_TRUE(again == gff) << "rewritten bytes read back to another tree";
        EXPECT_EQ(write_gff(again), written) << "a second write changed the bytes";
        different << blob.name;
    }
    EXPECT_GT(identical, 0);
    if (!different.isEmpty())
        std::cout << "[ info ] known toolset layout, equal tree: " << different.join(QStringLiteral(", ")).toStdString()
                  << "\n";
}
