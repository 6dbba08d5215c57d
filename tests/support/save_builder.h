#pragma once

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Save folders built in code, laid out as the game lays out its saves: a SAV archive with
// module.ifo (the player record in Mod_PlayerList), one .are/.git pair per area and
// repute.fac, plus a loose player.bic, savenfo.txt and a screenshot.
namespace save_builder
{

struct Area {
    QString resref;
    brinmarch::Gff are;
    brinmarch::Gff git;
};

struct Parts {
    brinmarch::Gff module;
    std::vector<Area> areas;
    std::optional<brinmarch::Gff> repute;
    // The loose mirror as bytes, so a real file can be used unchanged; empty means none.
    QByteArray player_bic;
    QString location = QStringLiteral("Neverwinter - City Core");
    QByteArray screenshot; // screen.tga when not empty
};

// A small save that needs no real files: a level-8 fighter/wizard with skills, feats, a bag
// of items and worn gear, four areas (one with a store), a few module variables.
Parts synthetic_parts();

// The synthetic save with `player_bic` (a real character file, say) as its player record and
// its loose mirror.
Parts parts_with_player(const QByteArray& player_bic);

// A save made from the real files of the corpus (a real .bic as the player record, the real
// area, repute.fac and portrait); none when the fixtures are absent.
std::optional<Parts> realistic_parts();

// The real character files of the corpus whose whole history the game's tables can replay: one
// history entry per level, base classes only.
std::vector<QString> replayable_characters();

// The first item below `s` (depth first, fields in stored order) with a Cast Spell property that
// stores no UsesPerDay, as the toolset writes them: its path and the property's index.
std::optional<std::pair<brinmarch::GffPath, int>> cast_spell_without_uses(const brinmarch::GffStruct& s,
                                                                          brinmarch::GffPath at = {});

// The SAV archive of the parts.
QByteArray pack_sav(const Parts& parts);

// Writes the save folder `<saves_dir>/<folder_name>` (created) and returns its path.
QString write_save(const QString& saves_dir, const QString& folder_name, const Parts& parts);

// A save of about `bytes` (archive big.sav): the synthetic parts plus padding areas, each with a
// 1 MB .git tree. `variant` changes one field of every padding area, so two variants differ in
// every area. Returns the folder's path.
QString write_padded_save(const QString& saves_dir, const QString& folder_name, qint64 bytes,
                          int variant = 0);

// Every file below `folder` by relative path with its bytes, for before/after comparisons.
std::vector<std::pair<QString, QByteArray>> snapshot(const QString& folder);

} // namespace save_builder
