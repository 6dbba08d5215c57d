/*
 * Takes a synthetic save with one changed module resource through the staging steps: write_staging
 * fills a folder beside the destination and returns a plan, verify_staging compares that folder
 * with the plan, and move_staged_into_place turns it into the finished save. The plan and the
 * StagedSave are handed from step to step, so a check needs the plan of the very write it checks.
 * One appended byte shows that a mismatch is refused.
 */
#include "quillmoor/save/save_writer.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/work_folders.h"
#include "support/message_of.h"
#include "support/qt_print.h"
#include "support/save_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace quillmoor;
using namespace brinmarch;

namespace
{

constexpr int RES_IFO = 2014;

} // namespace

// The writer needs no session: a save folder and what to write anew are enough to stage, check
// and place a new save, and a staged archive that differs from what was meant is refused.
TEST(SaveWriter, APlainStagedSaveIsWrittenCheckedAndPlaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    save_builder::Parts parts = save_builder::synthetic_parts();
    const QString saves = dir.filePath(QStringLiteral("saves"));
    const QString folder = save_builder::write_save(saves, QStringLiteral("000001 - Plain"), parts);
    const auto before = save_builder::snapshot(folder);
    const std::optional<QString> sav = SaveGame{folder}.sav_path();
    ASSERT_TRUE(sav);
    parts.module.root.set_scalar("Mod_XPScale", GffType::Byte, std::int64_t(42));
    // Only the module resource gets new bytes, so the archive map has one entry; the read-back at
    // the end relies on this when it takes begin() as the module.
    const StagedSave staged{folder, *sav, {{{QStringLiteral("module"), RES_IFO}, write_gff(parts.module)}}, {}};
    const QString dest = QDir(saves).filePath(QStringLiteral("000002 - Plain"));
    const QString staging = dest + STAGING_SUFFIX;
    const QString sav_name = QFileInfo(*sav).fileName();

    qint64 advanced = 0;
    ErfPlan plan = write_staging(staging, staged, [&](qint64 n) { advanced += n; });
    EXPECT_GT(advanced, 0);
    EXPECT_GT(staging_work(staged), 0);
    EXPECT_NO_THROW(verify_staging(staging, plan, staged));

    // One byte more after the last resource: the archive is not what was written.
    {
        QFile f(QDir(staging).filePath(sav_name));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("x", 1);
    }
    EXPECT_EQ(message_of([&] { verify_staging(staging, plan, staged); }),
              QStringLiteral("verify failed: %1 differs from what was written").arg(sav_name));

    // The appended byte has spoiled this staging folder, so it is removed and written afresh, and
    // the plan is replaced by that of the new write.
    remove_quietly(staging);
    plan = write_staging(staging, staged, [](qint64) {});
    verify_staging(staging, plan, staged);
    const SaveGame placed = move_staged_into_place(staging, dest, false, staged, std::nullopt);
    EXPECT_EQ(placed.folder, dest);
    EXPECT_FALSE(QFileInfo::exists(staging));
    ErfReader reader;
    const QString placed_sav = QDir(dest).filePath(sav_name);
    const std::optional<ErfResource> module = reader.find_resource(placed_sav, QStringLiteral("module"), RES_IFO);
    ASSERT_TRUE(module);
    EXPECT_EQ(reader.read_resource_bytes(placed_sav, *module), staged.archive.begin()->second);
    // The snapshot dates from before staging, so an equal one shows that neither the writes nor
    // the move touched the source save.
    EXPECT_EQ(save_builder::snapshot(folder), before);
}
