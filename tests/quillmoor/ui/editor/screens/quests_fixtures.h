/*
 * Builds one module variable as a GFF struct of three fields, name, type and value, which a test
 * can put into a variable list before the save is written.
 */
#pragma once

// Module variables as the save stores them, for the Quests & World State screen's tests and
// pictures.
#include "brinmarch/errors.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/editor/dialog_style.h"
#include "quillmoor/ui/editor/screens/quests_screen.h"
#include "quillmoor/ui/editor/screens/screen_table.h"
#include "quillmoor/ui/editor/tokens.h"
#include "quillmoor/ui/editor/widgets.h"
#include "quillmoor/ui/editor/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace quests_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using namespace gff_fields;

// The type number and the kind of field in `value` have to be matched by the caller: nothing here
// compares them, so a mismatched pair is built just as readily.
inline GffStruct variable(const char* name, int type, GffField value)
{
    GffStruct v(0);
    v.set("Name", text(name));
    v.set("Type", dword(type));
    // `value` was taken by copy, so moving it into the struct leaves the caller's own field
    // untouched.
    v.set("Value", std::move(value));
    return v;
}

} // namespace quests_fixtures
