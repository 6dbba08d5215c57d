#pragma once

// What the window's save tests share: a window over real tiny save folders in a temporary user
// folder, its screens counting their refreshes, and every modal recorded and answered.
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/window/window.h"

#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "quillmoor/ui/dialogs/save_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/window/sections.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace save_window_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;

// A screen that counts its refreshes; the character screen may carry a field that stages an
// edit when editing finishes, as the real numeric fields do.
struct CountingScreen : SectionScreen {
    // The map is held by reference and belongs to the caller, so it must outlive the screen.
    // Screens built with the same key add to the same count.
    explicit CountingScreen(std::map<QString, int>& counts, QString key) : m_counts(counts), m_key(std::move(key)) {}
    // The first refresh creates the entry at zero and raises it to 1, so a key missing from the
    // map means that no refresh has come.
    void refresh() override { ++m_counts[m_key]; }
    std::map<QString, int>& m_counts;
    QString m_key;
};

// Every modal run, recorded and answered.
struct Modals {
    // What text holds depends on the kind: the message of a box, the starting directory of a
    // folder picker, and nothing for the rest.
    struct Shown {
        QString kind; // "box", "save", "open", "folder", other class names
        QString title;
        QString text;
    };
    QList<Shown> shown;
    // Cancel is the default for both questions, so a test that wants to discard or reread must say
    // so before it triggers the box.
    QMessageBox::StandardButton discard_answer = QMessageBox::Cancel;
    QMessageBox::StandardButton reread_answer = QMessageBox::Cancel;
    int save_answer = QDialog::Accepted;
    // Unset means that the dialog keeps its own value. A set but empty name still overwrites the
    // field, and a backup set to false still clears the box, since answer() tests whether a value
    // is present and not what it is.
    std::optional<QString> typed_name;
    std::optional<bool> backup;
    std::optional<QString> folder_choice;
    // Runs after the save dialog is recorded and before its fields are filled, so a test can look
    // at the dialog's state or change the surroundings while it is up.
    std::function<void()> on_save_dialog;

    // Sorts the dialog by its class, records it, and returns the code that ends it. The record
    // comes before the answer, so a rejected dialog is listed too.
    int answer(QDialog& dialog)
    {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            shown.append({QStringLiteral("box"), box->windowTitle(), box->text()});
            // The two questions are known by their exact titles. A box with another title is
            // answered Ok, so renaming one of these would change its answer without an error here.
            if (box->windowTitle() == QLatin1String("Discard changes?"))
                return discard_answer;
            if (box->windowTitle() == QLatin1String("Save changed on disk"))
                return reread_answer;
            return QMessageBox::Ok;
        }
        if (qobject_cast<SaveDialog*>(&dialog)) {
            shown.append({QStringLiteral("save"), dialog.windowTitle(), {}});
            if (on_save_dialog)
                on_save_dialog();
            // The dialog's own name field and backup box, where it has them.
            if (auto* name = dialog.findChild<QLineEdit*>(); name && typed_name)
                name->setText(*typed_name);
            if (auto* box = dialog.findChild<QCheckBox*>(); box && backup)
                box->setChecked(*backup);
            return save_answer;
        }
        if (qobject_cast<OpenSaveDialog*>(&dialog)) {
            shown.append({QStringLiteral("open"), dialog.windowTitle(), {}});
            return QDialog::Accepted;
        }
        if (auto* picker = qobject_cast<QFileDialog*>(&dialog)) {
            // The directory is noted before the lines below move the picker, so the record tells
            // where it opened and not what was chosen.
            shown.append({QStringLiteral("folder"), picker->windowTitle(), picker->directory().path()});
            if (!folder_choice)
                return QDialog::Rejected;
            picker->setDirectory(*folder_choice);
            picker->selectFile(*folder_choice);
            return QDialog::Accepted;
        }
        // A dialog of another kind is filed under its class name and rejected, so an unexpected
        // one shows up in the record without going ahead.
        shown.append({QString::fromLatin1(dialog.metaObject()->className()), dialog.windowTitle(), {}});
        return QDialog::Rejected;
    }
    QStringList titles() const
    {
        QStringList out;
        for (const Shown& s : shown)
            out << s.title;
        return out;
    }
    // The newest box, or null when none was shown. The pointer leads into the list, so it is good
    // only until the next modal is recorded.
    const Shown* last_box() const
    {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (it->kind == QLatin1String("box"))
                return &*it;
        return nullptr;
    }
};

// The session's module.ifo integers these tests edit, in the synthetic save.
inline const QList<QByteArray> MODULE_INTS = {"Mod_XPScale", "Mod_StartHour", "Mod_MinPerHour", "Mod_StartDay", "Mod_StartMonth"};

class SaveWindowTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running. The theme is set each time because
    // it is shared by the whole process and an earlier test may have switched it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        m_host.m_ctx.game_user_dir = m_dir.path();
        m_saves_dir = QDir(m_dir.path()).filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves_dir);
    }

    // Works on a copy of m_parts, so the location given for one save does not carry over to the
    // next. A test that changes m_parts itself alters the saves it writes afterwards.
    QString write(const QString& folder_name, const QString& location = QStringLiteral("Neverwinter - City Core"))
    {
        save_builder::Parts parts = m_parts;
        parts.location = location;
        return save_builder::write_save(m_saves_dir, folder_name, parts);
    }

    ScreenBuilders builders()
    {
        ScreenBuilders out;
        // The key is copied into each builder, while the fixture is reached through its pointer.
        // The window must therefore not outlive the fixture.
        for (const Section& s : SECTIONS)
            out[s.key] = [this, key = s.key](WindowServices&) -> QWidget* {
                return new CountingScreen(m_refreshes, key);
            };
        return out;
    }

    std::unique_ptr<SaveEditorWindow> window()
    {
        return std::make_unique<SaveEditorWindow>(scan_all_saves(m_dir.path(), {}), &m_host, nullptr, builders());
    }

    static SaveRow* row_of(SaveEditorWindow& w, const QString& folder_name)
    {
        for (SaveRow* row : w.save_rows())
            if (row->save().name() == folder_name)
                return row;
        return nullptr;
    }

    // Records the edit straight in the session, past the window's own fields, so the window has to
    // be told of it. The index runs from 0 to 4: 0 is Mod_XPScale, 1 is Mod_StartHour.
    static void stage_int(SaveEditorWindow& w, int which, std::int64_t value)
    {
        w.session().record(test_edits::SetModuleInt{{}, MODULE_INTS[which], value});
        w.notify_changed();
    }

    // A commit runs off the window's thread; its boxes come once it ended.
    static bool committed(SaveEditorWindow& w)
    {
        // True says that the session is idle again, not that the commit succeeded; a test checks
        // that through the boxes shown or the saved values.
        return ui_test::pump_until([&] { return !w.session_busy(); });
    }

    static int pending(SaveEditorWindow& w)
    {
        // A window without a session counts as having no changes, so 0 does not tell the two
        // apart.
        return w.current_session() ? int(w.current_session()->pending_changes().size()) : 0;
    }

    static QStringList samples(SaveEditorWindow& w)
    {
        QStringList out;
        for (QLabel* label : w.footer_samples())
            out << label->text();
        return out;
    }

    // Opens the folder anew, apart from the window's session, so edits still pending there are not
    // seen.
    static std::optional<std::int64_t> module_int(const QString& folder, const QByteArray& label)
    {
        SaveEditor fresh(save_game_at(folder));
        return fresh.module_root().get_int(label);
    }

    QTemporaryDir m_dir;
    QString m_saves_dir;
    ui_test::TestHost m_host;
    save_builder::Parts m_parts = save_builder::synthetic_parts();
    std::map<QString, int> m_refreshes;
    Modals m_modals;
    // Declared after m_modals, which it calls: members are destroyed in reverse order, so the hook
    // is gone before the record it writes to.
    ScopedModalHook m_hook{[this](QDialog& d) { return m_modals.answer(d); }};
};

} // namespace save_window_fixtures
