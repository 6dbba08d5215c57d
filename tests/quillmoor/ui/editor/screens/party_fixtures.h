/*
 * Builds the bytes of a save archive from a module and its areas, with further resources added,
 * and writes such bytes over the archive in a save folder. The two steps are separate: a test
 * packs first, then replaces the file, and does both before opening the save that should show the
 * new contents.
 */
#pragma once

// A save's archive repacked with extra resources, for the Party & World screen's tests and pictures.
#include "brinmarch/formats/gff.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/editor/dialog_style.h"
#include "quillmoor/ui/editor/screens/party_screen.h"
#include "quillmoor/ui/editor/screens/screen_table.h"
#include "quillmoor/ui/editor/tokens.h"
#include "quillmoor/ui/editor/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/erf_builder.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace party_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffType;

// The archive of `parts` with extra resources after its own.
inline QByteArray pack_with(const save_builder::Parts& parts, const std::vector<erf_builder::Resource>& extra,
                     const std::optional<QByteArray>& module_bytes = std::nullopt)
{
    std::vector<erf_builder::Resource> resources;
    // value_or has its argument worked out either way, so parts.module is serialised even when
    // module_bytes takes its place.
    resources.push_back(
        {QStringLiteral("module"), 2014, module_bytes.value_or(brinmarch::write_gff(parts.module))});
    for (const save_builder::Area& a : parts.areas) {
        // An area's two resources share one resref and are told apart by their type number.
        resources.push_back({a.resref, 2012, brinmarch::write_gff(a.are)});
        resources.push_back({a.resref, 2023, brinmarch::write_gff(a.git)});
    }
    // An extra with the name and type of an earlier resource is passed on as well, not merged with
    // it here.
    for (const erf_builder::Resource& r : extra)
        resources.push_back(r);
    return erf_builder::build(resources, erf_builder::TAG_SAV);
}

// A failed ASSERT leaves this function alone; the calling test runs on unless it checks
// HasFatalFailure.
inline void replace_archive(const QString& folder, const QByteArray& bytes)
{
    QFile f(QDir(folder).filePath(QStringLiteral("quiet_roads.sav")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace party_fixtures
