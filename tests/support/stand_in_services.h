#pragma once

#include "quillmoor/errors.h"
#include "quillmoor/save_editor.h"
#include "quillmoor/ui/editor/window_services.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui_test {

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
};

} // namespace ui_test
