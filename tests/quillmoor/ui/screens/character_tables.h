#pragma once

// The base-game tables the Character screen's tabs read, for its tests and pictures.
#include "support/corpus.h"
#include "support/key_bif_builder.h"
#include "support/stand_in_services.h"

#include <QTemporaryDir>

namespace character_tables
{

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using brinmarch::GffType;

// The base-game tables the tabs read, from the fixtures, packed as a game install.
inline bool write_game_tables(const QString& game)
{
    const QString folder = QFileInfo(corpus::find(QStringLiteral("2da/skills.2da"))).absolutePath();
    if (folder.isEmpty() || corpus::find(QStringLiteral("2da/skills.2da")).isEmpty()) return false;
    fixtures::BifArchive bif{QStringLiteral("data\\base_2da.bif"), {}};
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.2da")}, QDir::Files)) {
        const QString name = f.completeBaseName().toLower();
        if (name == QLatin1String("skills") || name == QLatin1String("classes") ||
            name == QLatin1String("feat") || name.startsWith(QLatin1String("cls_skill_")))
            bif.resources.push_back({name, 2017, corpus::read(f.absoluteFilePath())});
    }
    return fixtures::write_install(game, {bif});
}

} // namespace character_tables
