#pragma once

// A shown window over a long session, and the press its benchmarks time on it: what the Changes
// panel and the Inventory benchmarks share.
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/app/settings.h"
#include "quillmoor/ui/window/window.h"
#include "support/test_edits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <optional>

namespace long_session {

// A row staged under `id`, as the session's many rows are.
inline void stage_row(quillmoor::ui::SaveEditorWindow& window, qint64 id)
{
    window.session().record(test_edits::StageRow{
        QStringLiteral("variable"), QStringLiteral("Variable %1").arg(id), QStringLiteral("0 → 1"), id});
}

// A shown window over the saves of `user_folder`, editing, on `screen`, with `rows` staged rows.
struct LongSession {
    QTemporaryDir settings;
    quillmoor::ui::StandaloneHost host;
    quillmoor::ui::SaveEditorWindow window;
    LongSession(const QString& user_folder, qint64 rows, const QString& screen)
        : host(std::nullopt, user_folder, settings.path()),
          window(quillmoor::scan_all_saves(user_folder, {}), &host)
    {
        window.resize(1400, 900);
        window.show();
        window.set_edit_mode(true);
        window.set_section(screen);
        for (qint64 id = 1; id <= rows; ++id)
            stage_row(window, id);
        window.notify_changed();
        QCoreApplication::processEvents();
    }
};

// Press number `press` to its processed frame, in turn undo, redo and a new edit staged under
// the next of `next_id`; how long it took, in milliseconds.
inline double timed_press(quillmoor::ui::SaveEditorWindow& window, qint64 press, qint64& next_id)
{
    QElapsedTimer clock;
    clock.start();
    switch (press % 3) {
    case 0:
        window.undo();
        break;
    case 1:
        window.redo();
        break;
    default:
        stage_row(window, ++next_id);
        window.notify_changed();
    }
    QCoreApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

} // namespace long_session
