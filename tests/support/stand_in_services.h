#pragma once

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/formats/tga_reader.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/services/window_services.h"
#include "quillmoor/ui/icons/icons.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui_test
{

// The window's services as a screen test needs them: a save, its session made on first use, the
// edit gate and rule mode as plain members, and a count of refreshes. A test derives from it for
// what else its screen reads.
struct StandInServices : quillmoor::ui::WindowServices {
    std::optional<quillmoor::SaveGame> m_save;
    std::unique_ptr<quillmoor::SaveEditor> m_session;
    bool m_editing = false;
    QString m_rule_mode = QStringLiteral("strict");
    int m_notified = 0;
    // Run on every refresh, as the window rebuilds the visible screen there.
    std::function<void()> m_on_notify;
    std::vector<quillmoor::SaveGame> m_added;

    bool editing() const override { return m_editing; }
    const quillmoor::SaveGame* save() const override { return m_save ? &*m_save : nullptr; }
    quillmoor::SaveEditor& session() override
    {
        if (!m_session) {
            if (!m_save) throw quillmoor::SaveEditError(QStringLiteral("no save selected"));
            m_session = std::make_unique<quillmoor::SaveEditor>(*m_save);
        }
        return *m_session;
    }
    quillmoor::SaveEditor* current_session() const override { return m_session.get(); }
    QString rule_mode() const override { return m_rule_mode; }
    void notify_changed() override
    {
        ++m_notified;
        if (m_on_notify) m_on_notify();
    }
    void add_save(quillmoor::SaveGame save) override { m_added.push_back(std::move(save)); }

    // The staged record's summary while a session holds one, else the file's, as the window
    // does; for a stand-in whose screen reads the character.
    std::shared_ptr<const brinmarch::CharacterInfo> staged_character_info() const
    {
        if (!m_save) return nullptr;
        brinmarch::BicFileReader reader;
        if (m_session) {
            if (brinmarch::Gff* tree = m_session->player_bic_tree())
                return std::make_shared<brinmarch::CharacterInfo>(
                    reader.read_bytes(brinmarch::write_gff(*tree)));
        }
        const auto path = m_save->player_bic();
        if (!path) return nullptr;
        auto info = reader.read_file(*path);
        return info ? std::make_shared<brinmarch::CharacterInfo>(*info) : nullptr;
    }
};

// Flat coloured squares standing in for the game's item pictures, one shade per base item.
struct SwatchIcons : quillmoor::ui::ItemIconSource {
    std::optional<brinmarch::TGAImage> icon_image(const quillmoor::ui::IconQuery& q) override
    {
        QByteArray rgba;
        const char shade = char(60 + (q.base_item * 37) % 150);
        for (int i = 0; i < 32 * 32; ++i)
            rgba.append(shade).append(char(90)).append(char(200 - shade)).append('\xff');
        return brinmarch::TGAImage{32, 32, rgba, true};
    }
};

} // namespace ui_test
