/*
 * Rebuilds a save's archive in memory from its parts and writes the bytes over the archive file in
 * a save folder. pack_with puts the module first, then two resources for each area, then the
 * extras. replace_archive stores such bytes, and the folder must exist beforehand.
 */
#pragma once

// A save's archive repacked with extra resources, for the Party & World screen's tests and pictures.
#include "support/erf_builder.h"
#include "brinmarch/formats/gff_writer.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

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
    // value_or takes an argument that is already evaluated, so parts.module is serialised even
    // when module_bytes replaces it.
    resources.push_back(
        {QStringLiteral("module"), 2014, module_bytes.value_or(brinmarch::write_gff(parts.module))});
    for (const save_builder::Area& a : parts.areas) {
        resources.push_back({a.resref, 2012, brinmarch::write_gff(a.are)});
        resources.push_back({a.resref, 2023, brinmarch::write_gff(a.git)});
    }
    for (const erf_builder::Resource& r : extra)
        resources.push_back(r);
    return erf_builder::build(resources, erf_builder::TAG_SAV);
}

// The ASSERT macros return from this function alone, so a caller carries on after a failed open or
// write.
inline void replace_archive(const QString& folder, const QByteArray& bytes)
{
    QFile f(QDir(folder).filePath(QStringLiteral("quiet_roads.sav")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace party_fixtures
