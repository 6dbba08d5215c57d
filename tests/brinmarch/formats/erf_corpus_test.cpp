// Every real archive of the fixtures is listed, read and rebuilt.
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/quote.h"
#include "erf_fixtures.h"
#include "support/corpus.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace brinmarch;
using namespace erf_fixtures;

TEST(ErfCorpus, EveryArchiveListsReadsAndRebuilds)
{
    CORPUS_SKIP_IF_ABSENT("erf");
    for (const QString& path : corpus::files({QStringLiteral("erf")})) {
        const std::string name = corpus::display_name(path).toStdString();
        SCOPED_TRACE(name);
        // Reader and log are new for each archive, so the message counts below start from zero and
        // no cached directory carries over.
        ErfReader reader;
        LogCapture log;
        const auto info = reader.read_info(path);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->is_valid());
        EXPECT_FALSE(info->damage) << info->damage.value_or(QString()).toStdString();
        const QByteArray source = corpus::read(path);
        const QString unread = QStringLiteral("which this program does not read");
        if (info->version != QStringLiteral("V1.0")) {
            // Listed as nothing, with a warning: read with V1.0's widths its names would be cut
            // from the middle of others, and a rebuild would replace the wrong bytes.
            EXPECT_TRUE(info->resources.isEmpty());
            EXPECT_EQ(count_containing(log, QStringLiteral("is of version %1, ").arg(quoted(info->version)) + unread), 1);
            // A rebuild that returns normally reaches ADD_FAILURE, so the refusal has to come as a
            // FormatError with exactly this message.
            try {
                build_erf(source, {});
                ADD_FAILURE() << "an archive of version " << info->version.toStdString() << " was rebuilt";
            } catch (const FormatError& e) {
                EXPECT_EQ(e.message(),
                          QStringLiteral("Unsupported ERF version %1: only V1.0 archives can be rewritten")
                              .arg(quoted(info->version)));
            }
            continue;
        }
        EXPECT_EQ(count_containing(log, unread), 0);
        for (const ErfResource& r : info->resources)
            EXPECT_EQ(reader.read_resource_bytes(path, r).size(), r.size) << r.filename().toStdString();

        // With nothing to replace, the rebuild must give back the source byte for byte, which also
        // catches any padding or gap that a rewrite would drop.
        EXPECT_EQ(build_erf(source, {}), source);
        if (info->resources.isEmpty()) continue; // an empty hak: nothing to replace

        // Replace the resource stored in the middle with longer bytes.
        QList<ErfResource> by_offset = info->resources;
        // Directory order need not be storage order, so a copy is sorted by offset. The sort is
        // stable, so resources sharing an offset keep their listed order.
        std::stable_sort(by_offset.begin(), by_offset.end(),
                         [](const ErfResource& a, const ErfResource& b) { return a.offset < b.offset; });
        // Of five resources this takes index 2, leaving data on both sides to check: what is
        // stored before must stay put, what is stored after must move.
        const ErfResource target = by_offset[by_offset.size() / 2];
        const QByteArray longer = reader.read_resource_bytes(path, target) + QByteArray(777, '#');
        const QByteArray out = build_erf(source, {{{target.resref, target.res_type}, longer}});
        EXPECT_EQ(key_list(out), key_list(source));
        // The 160 bytes of the header stay the same, so the entry count and the positions of both
        // lists do too. Only the resource list and the data may change.
        EXPECT_EQ(out.left(160), source.left(160));

        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("rebuilt"));
        ASSERT_TRUE(erf_builder::write_file(copy, out));
        const auto rebuilt = reader.list_resources(copy);
        ASSERT_EQ(rebuilt.size(), info->resources.size());
        for (qsizetype i = 0; i < rebuilt.size(); ++i) {
            const ErfResource& was = info->resources[i];
            const ErfResource& now = rebuilt[i];
            SCOPED_TRACE(was.filename().toStdString());
            EXPECT_EQ(now.resref, was.resref);
            EXPECT_EQ(now.res_type, was.res_type);
            if (was == target) {
                EXPECT_EQ(reader.read_resource_bytes(copy, now), longer);
                continue;
            }
            EXPECT_EQ(reader.read_resource_bytes(copy, now), reader.read_resource_bytes(path, was));
            // Data behind the target moves by the 777 added bytes, so an offset of 5000 becomes
            // 5777. A resource that shares the target's offset, as an empty one can, has only its
            // name, type and bytes checked.
            if (was.offset < target.offset) {
                EXPECT_EQ(now.offset, was.offset);
            } else if (was.offset > target.offset) {
                EXPECT_EQ(now.offset, was.offset + 777);
            }
        }
    }
}
