// Names with an "&" ("Inventory & Equipment", "Abilities & Combat", a host's or the game's names)
// read as they are: a button, tab, check box, group box or menu entry takes a lone "&" for a
// shortcut mark and drops it, while a plain label shows a doubled one twice.
#include "brinmarch/rules/level_up.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/level_up_wizard.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/window/sections.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/demo_save.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QWizard>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace
{

// Whether a text holds an "&" that is not one of a doubled pair.
bool has_lone_ampersand(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (i + 1 < text.size() && text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// What Qt draws for a button's text: the character after an "&" stands (underlined when it is
// not a second "&"), the "&" itself does not.
QString drawn(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// Every text under `root` that would not read as written, with the control's kind.
QStringList misread(QWidget* root)
{
    QStringList out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    // A wizard's own Back, Next and Finish carry the platform's shortcut marks on purpose.
    QStringList own;
    if (auto* wizard = qobject_cast<QWizard*>(root))
        for (const QWizard::WizardButton which : {QWizard::BackButton, QWizard::NextButton, QWizard::CommitButton,
                                                  QWizard::FinishButton, QWizard::CancelButton, QWizard::HelpButton})
            own << wizard->buttonText(which);
    for (QWidget* w : widgets) {
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !own.contains(b->text()) && has_lone_ampersand(b->text()))
            out << QStringLiteral("button ") + b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w); g && has_lone_ampersand(g->title()))
            out << QStringLiteral("group ") + g->title();
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i)
                if (has_lone_ampersand(t->tabText(i))) out << QStringLiteral("tab ") + t->tabText(i);
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->buddy() ? has_lone_ampersand(l->text()) : l->text().contains(QStringLiteral("&&")))
                out << QStringLiteral("label ") + l->text();
        }
        for (QAction* a : w->actions())
            if (has_lone_ampersand(a->text())) out << QStringLiteral("action ") + a->text();
    }
    return out;
}

struct AmpersandHost : ui_test::TestHost {
    std::optional<QString> wordmark() const override { return QStringLiteral("HALL & MOOR"); }
};

} // namespace

TEST(Ampersands, DrawnTextReadsAsQtDrawsIt)
{
    EXPECT_EQ(drawn(QStringLiteral("Abilities & Combat")), QStringLiteral("Abilities  Combat"));
    EXPECT_EQ(drawn(QStringLiteral("Abilities && Combat")), QStringLiteral("Abilities & Combat"));
    EXPECT_EQ(drawn(QStringLiteral("&Open")), QStringLiteral("Open"));
}

TEST(Ampersands, TheLevelUpWizardsAbilityPageShowsTheTabsName)
{
    set_theme(QStringLiteral("dark"));
    brinmarch::LevelGains g;
    g.class_id = 10;
    g.class_name = QStringLiteral("Wizard & Sage");
    g.class_level = 4;
    g.character_level = 8;
    g.hit_die = 4;
    g.ability_increase = true;
    g.is_base_class = true;
    LevelUpOptions o;
    o.new_total_level = 8;
    LevelUpWizard w(g, o);
    ASSERT_TRUE(w.ability_choice(std::nullopt));
    EXPECT_EQ(drawn(w.ability_choice(std::nullopt)->text()),
              QStringLiteral("Not now — leave it for the Abilities & Combat tab"));
    EXPECT_EQ(misread(&w), QStringList{});
}

TEST(Ampersands, ASubtypeButtonShowsAGameNameWhole)
{
    EXPECT_EQ(drawn(subtype_button_text(QStringLiteral("Acid & Fire"))), QStringLiteral("Acid & Fire   (change…)"));
}

TEST(Ampersands, EverySectionAndTabOfTheWindowReadsAsWritten)
{
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("user"));
    ASSERT_TRUE(demo_save::write_user_dir(user));
    AmpersandHost host;
    host.m_ctx.game_user_dir = user;
    host.m_class_editing = true;
    SaveEditorWindow w(scan_all_saves(user, {}), &host);
    w.show();
    w.edit_pill()->click();
    ASSERT_TRUE(ui_test::settle(&w));
    for (const Section& section : SECTIONS) {
        SCOPED_TRACE(section.key.toStdString());
        w.set_section(section.key);
        ASSERT_TRUE(ui_test::settle(&w));
        EXPECT_EQ(misread(&w), QStringList{});
        QWidget* screen = w.screen(section.key);
        auto* tabs = screen ? screen->findChild<TabStrip*>() : nullptr;
        if (!tabs) continue;
        for (QAbstractButton* tab : tabs->findChildren<QAbstractButton*>()) {
            SCOPED_TRACE(tab->text().toStdString());
            tab->click();
            ASSERT_TRUE(ui_test::settle(&w));
            EXPECT_EQ(misread(&w), QStringList{});
        }
    }
    // The host's wordmark reads as written.
    bool found = false;
    for (const QLabel* l : w.findChildren<QLabel*>())
        found = found || l->text() == QStringLiteral("HALL & MOOR");
    EXPECT_TRUE(found);
    ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
    w.close();
}
