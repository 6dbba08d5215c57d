// A sheet of the widget kit's pieces, in both themes.
#include "pictures.h"

#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace {

// A sheet of the kit's pieces in the active palette, for a person to look at.
QWidget* kit_sheet()
{
    // The page has no parent, so whoever calls this owns it. Everything added below ends up as its
    // child through the layouts and is deleted with it.
    auto* page = new QWidget;
    own_style(page, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(heading(QStringLiteral("Aribeth de Tylmarande"), 22));
    layout->addWidget(cap_label(QStringLiteral("Sections")));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(gold_button(QStringLiteral("Save as New…")));
    buttons->addWidget(ghost_button(QStringLiteral("Open Save…")));
    QPushButton* pill = pill_toggle(QStringLiteral("Editing ✓"));
    pill->setChecked(true);
    // The pill is checked before it is shown, so the sheet has a toggle in its on state beside
    // buttons at rest.
    buttons->addWidget(pill);
    buttons->addWidget(small_ghost(QStringLiteral("Edit…")));
    QPushButton* disabled = gold_button(QStringLiteral("Overwrite…"));
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    // The stretch takes up the spare width, keeping the buttons at their natural size on the left.
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new SegmentedControl({{"strict", "Strict"}, {"free", "Free"}}));
    StepperSpec spec;
    spec.maximum = 50;
    spec.value = 14;
    controls->addWidget(stepper(spec));
    // The spec is dereferenced without a test, so this relies on Dword being a type that has one.
    StepperSpec dword = *stepper_spec_for(brinmarch::GffType::Dword);
    // This is the largest value 32 unsigned bits can hold, 2^32 - 1. It does not fit a signed int,
    // and its ten digits show whether the stepper is wide enough.
    dword.value = 4294967295u;
    controls->addWidget(stepper(dword));
    controls->addWidget(prc_badge());
    controls->addWidget(status_dot());
    controls->addStretch(1);
    layout->addLayout(controls);
    auto* tabs = new TabStrip({{"abilities", "Abilities & Combat"}, {"skills", "Skills"}, {"feats", "Feats"}});
    // Tabs are addressed by key, not by label: "skills" marks the tab that reads Skills.
    tabs->set_dirty(QStringLiteral("skills"), true);
    layout->addWidget(tabs);
    auto* rows = new QHBoxLayout;
    auto* on = new NavRow(QStringLiteral("character"), QStringLiteral("Character"), QStringLiteral("CH"));
    on->setChecked(true);
    auto* off = new NavRow(QStringLiteral("inventory"), QStringLiteral("Inventory & Equipment"), QStringLiteral("IN"));
    // One row is checked and the other carries the unsaved mark, so both states can be compared
    // side by side.
    off->set_dirty(true);
    rows->addWidget(on);
    rows->addWidget(off);
    layout->addLayout(rows);
    auto* panel = new Panel;
    panel->body_layout()->addWidget(body(QStringLiteral("A panel holding body text that wraps onto a second line "
                                                        "when the panel is narrow enough to need it.")));
    panel->body_layout()->addWidget(mono(QStringLiteral("~/.local/share/Neverwinter Nights/saves")));
    layout->addWidget(panel);
    layout->addWidget(warning_panel(QStringLiteral("Free mode writes values the game may clamp or reject.")));
    layout->addWidget(hline());
    layout->addStretch(1);
    // A fixed size keeps the sheets of both themes the same shape, whatever size the contents
    // would ask for.
    page->resize(640, 560);
    return page;
}

} // namespace

// Draws the same sheet once for each theme. The theme is set first and the sheet is built anew
// each time, since the page's background colour is written into its style during construction.
TEST(KitSnapshot, BothThemes)
{
    const QString out = pictures::folder();
    for (const QString& theme : themes()) {
        set_theme(theme);
        // The unique_ptr takes the parentless page, so the whole widget tree is gone before the
        // next theme is set.
        std::unique_ptr<QWidget> sheet(kit_sheet());
        sheet->show();
        EXPECT_TRUE(sheet->grab().save(QDir(out).filePath(QStringLiteral("kit_%1.png").arg(theme))));
    }
    // Leaves the shared theme on dark for the cases that follow.
    set_theme(QStringLiteral("dark"));
}
