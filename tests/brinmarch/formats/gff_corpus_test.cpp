// Every GFF file of the real-file corpus, loose or inside an archive, goes through read_gff
// and write_gff. A file that comes back with other bytes (the toolset and other tools lay out
// field indices differently) must still read back to an equal tree of the same size and write
// the same bytes a second time; it fails for its bytes only when its folder's byte-exact.txt
// names it.
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "support/corpus.h"
#include "support/erf_directory.h"

#include <QFileInfo>
#include <QHash>
#include <gtest/gtest.h>
#include <iostream>

using namespace brinmarch;

namespace
{

struct Blob {
    QString root;
    QString name; // file name, or archive:resource, as byte-exact.txt names it
    QString origin;
    QByteArray bytes;
};

bool is_gff(const QByteArray& b)
{
    return b.size() >= 8 && b.mid(4, 4) == "V3.2";
}

std::vector<Blob> corpus_blobs()
{
    std::vector<Blob> out;
    for (const QString& path : corpus::files({QStringLiteral("gff")})) {
        QByteArray bytes = corpus::read(path);
        if (is_gff(bytes))
            out.push_back(
                {corpus::root_of(path), QFileInfo(path).fileName(), corpus::display_name(path), bytes});
    }
    for (const QString& path : corpus::files({QStringLiteral("erf")})) {
        const QByteArray archive = corpus::read(path);
        if (archive.mid(4, 4) != "V1.0") continue; // another key layout: the archive tests cover it
        for (const auto& res : test_erf::directory(archive)) {
            QByteArray bytes = archive.mid(res.offset, res.size);
            if (!is_gff(bytes)) continue;
            // Named with the game's extensions, as byte-exact.txt names it.
            const QString resource = res.resref + QLatin1Char('.') + extension_for_res_type(res.res_type);
            out.push_back({corpus::root_of(path), QFileInfo(path).fileName() + QLatin1Char(':') + resource,
                           corpus::display_name(path) + QLatin1Char(':') + resource, bytes});
        }
    }
    return out;
}

} // namespace

TEST(GffCorpus, EveryFileWritesBackByteForByteOrAsAnEqualTree)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    QHash<QString, QSet<QString>> unmatched; // byte-exact names no file answered, by root
    for (const QString& root : corpus::roots())
        unmatched.insert(root, corpus::byte_exact(root));
    QStringList different;
    for (const Blob& blob : corpus_blobs()) {
        SCOPED_TRACE(blob.origin.toStdString());
        const bool exact = corpus::byte_exact(blob.root).contains(blob.name.toLower());
        unmatched[blob.root].remove(blob.name.toLower());
        Gff gff;
        ASSERT_NO_THROW(gff = read_gff(blob.bytes));
        const Bytes written = write_gff(gff);
        if (written == blob.bytes) continue;
        EXPECT_FALSE(exact) << "not byte for byte, though byte-exact.txt names it";
        EXPECT_EQ(written.size(), blob.bytes.size());
        const Gff again = read_gff(written);
        EXPECT_TRUE(again == gff) << "rewritten bytes read back to another tree";
        EXPECT_EQ(write_gff(again), written) << "a second write changed the bytes";
        different << blob.origin;
    }
    for (auto it = unmatched.begin(); it != unmatched.end(); ++it)
        EXPECT_TRUE(it.value().isEmpty())
            << it.key().toStdString() << "/byte-exact.txt names files it does not hold: "
            << QStringList(it.value().begin(), it.value().end()).join(", ").toStdString();
    if (!different.isEmpty())
        std::cout << "[ info ] other layout, equal tree: "
                  << different.join(QStringLiteral(", ")).toStdString() << "\n";
}
