/*
 * Packs a few of the 2da fixtures into a small game install, so the Character screen can read its
 * tables without the real game. The one function finds the fixtures' folder through skills.2da,
 * gathers the wanted tables into a single bif archive in memory, then has the install written
 * under the folder it is given. A test calls it before anything reads that folder, and checks the
 * returned bool to learn whether the tables are there.
 */
#pragma once

// The base-game tables the Character screen's tabs read, for its tests and pictures.
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/look_tables.h"
#include "brinmarch/rules/prc_advisor.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/errors.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/portrait_picker.h"
#include "quillmoor/ui/editor/dialog_style.h"
#include "quillmoor/ui/editor/screens/character_screen.h"
#include "quillmoor/ui/editor/text_order.h"
#include "quillmoor/ui/editor/tokens.h"
#include "quillmoor/ui/editor/widgets.h"
#include "quillmoor/ui/editor/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/erf_builder.h"
#include "support/folder_table_reader.h"
#include "support/key_bif_builder.h"
#include "support/qt_printers.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <set>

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
    // The folder is taken from where skills.2da lies, so the other tables have to sit beside it to
    // be picked up.
    const QString folder = QFileInfo(corpus::find(QStringLiteral("2da/skills.2da"))).absolutePath();
    // Without skills.2da there is nothing to pack, and the function gives up before it writes
    // anything to `game`.
    if (folder.isEmpty() || corpus::find(QStringLiteral("2da/skills.2da")).isEmpty()) return false;
    fixtures::BifArchive bif{QStringLiteral("data\\base_2da.bif"), {}};
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.2da")}, QDir::Files)) {
        // Lower case makes the tests below ignore how a file's name is spelt: CLS_SKILL_X.2DA
        // becomes cls_skill_x and passes the prefix test, while a table named spells is left out.
        const QString name = f.completeBaseName().toLower();
        if (name == QLatin1String("skills") || name == QLatin1String("classes") ||
            name == QLatin1String("feat") || name.startsWith(QLatin1String("cls_skill_")))
            bif.resources.push_back({name, 2017, corpus::read(f.absoluteFilePath())});
    }
    return fixtures::write_install(game, {bif});
}

} // namespace character_tables
