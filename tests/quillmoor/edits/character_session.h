#pragma once

// A save written to a temporary folder and a session over it, for the character families.
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/session/save_editor.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace character_session
{

using namespace quillmoor;

class SessionOver
{
public:
    explicit SessionOver(const save_builder::Parts& parts)
    {
        m_folder = save_builder::write_save(m_dir.filePath(QStringLiteral("saves")),
                                            QStringLiteral("000001 - Test"), parts);
        m_editor = std::make_unique<SaveEditor>(SaveGame{m_folder});
    }
    SaveEditor& ed() { return *m_editor; }
    const QString& folder() const { return m_folder; }

    GffStruct& module_player() { return SaveEditor::player_struct(ed().module_tree()); }
    GffStruct& bic_player() { return SaveEditor::player_struct(*ed().player_bic_tree()); }
    // Both staged trees serialised.
    std::vector<Bytes> trees()
    {
        std::vector<Bytes> out{write_gff(ed().module_tree())};
        if (Gff* bic = ed().player_bic_tree()) out.push_back(write_gff(*bic));
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    std::unique_ptr<SaveEditor> m_editor;
};

// The player record of module.ifo in `parts`.
inline brinmarch::GffStruct& parts_player(save_builder::Parts& parts)
{
    return parts.module.root.get_list("Mod_PlayerList")->structs.front();
}

// The three hit point fields of a player struct: MaxHitPoints, CurrentHitPoints and HitPoints
// (the sum of the rolls).
struct HitPoints {
    qint64 max = 0, current = 0, rolls = 0;
    friend bool operator==(const HitPoints&, const HitPoints&) = default;
};
inline void PrintTo(const HitPoints& h, std::ostream* os)
{
    *os << "max " << h.max << " current " << h.current << " rolls " << h.rolls;
}
inline HitPoints hit_points_of(const brinmarch::GffStruct& player)
{
    return {stored_int(player, "MaxHitPoints"), stored_int(player, "CurrentHitPoints"),
            stored_int(player, "HitPoints")};
}

// Rewrites the mirror after `change` edits its root.
template <class F> void edit_mirror(save_builder::Parts& parts, F change)
{
    brinmarch::Gff bic = brinmarch::read_gff(parts.player_bic);
    change(bic.root);
    parts.player_bic = brinmarch::write_gff(bic);
}

} // namespace character_session
