/*
 * Builds the editor's help page and the dialog that shows it. A fixed HTML body is joined to a
 * style block whose colours are looked up on each call of guide_html(), and the dialog's
 * constructor puts the result into a read-only text browser. Nothing is cached between openings,
 * so a dialog takes the colours in force when it is constructed. The constructor sets the page
 * once, and the only control it wires up is Close.
 */
#include "quillmoor/ui/window/guide.h"

#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QDialogButtonBox>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmoor::ui {

namespace {

// Room left for the title bar and frame around the dialog.
constexpr int GUIDE_FRAME_ALLOWANCE = 60;

// The several colours go to one arg() call, which fills every placeholder in a single pass: %1 is
// TEXT, %2 GOLD, %3 TEXT_HEADING, %4 PRC_AMBER and %5 TEXT_2. %3 stands twice, so h3 and b share a
// colour. The percent sign in "155%;" is left alone because no digit follows it. A further colour
// needs the next number here and its argument in the same place in the list.
QString style_block()
{
    return QStringLiteral("<style>"
                          "body { color: %1; font-size: 13px; line-height: 155%; }"
                          "h2 { color: %2; font-size: 17px; margin: 0px 0px 6px 0px; }"
                          "h3 { color: %3; font-size: 14px; margin: 16px 0px 4px 0px; }"
                          "b { color: %3; }"
                          "li { margin-bottom: 4px; }"
                          ".warn { color: %4; }"
                          "code { color: %5; }"
                          "</style>")
        .arg(tok(Tok::TEXT), tok(Tok::GOLD), tok(Tok::TEXT_HEADING), tok(Tok::PRC_AMBER), tok(Tok::TEXT_2));
}

// The text is this program's own help, written for its users.
const char GUIDE_BODY[] = R"HTML(
<h2>Save Game Editor</h2>
<p>Open a save, switch on <b>Edit</b>, make your changes, then commit them. Nothing reaches the disk
until you commit, and the save you opened stays exactly as it was unless you choose
<b>Overwrite…</b> &mdash; and even then a timestamped backup of it is kept first.</p>

<h3>The toolbar</h3>
<ul>
<li><b>Open Save…</b> picks a save to work on. Saves that cannot be decoded are listed but cannot be
opened; saves in a folder you cannot write to are marked read-only.</li>
<li><b>Refresh</b> (<code>F5</code>) reads the save folders again &mdash; use it after saving a game in
Neverwinter Nights so the new save shows up. The save you have open stays open.</li>
<li><b>Strict / Free</b>: Strict keeps your edits within the game's rules (a skill tops out at level + 3,
current hit points cannot go above the maximum, alignment stays between 0 and 100). Free lifts those
limits. Neither mode lets a value go beyond what its field can physically store.</li>
<li><b>Undo / Redo</b> step through the staged edits; a run of changes to the same value counts as a
single step.</li>
<li><b>Edit</b> is the gate. With it off the window is only a viewer: no steppers, no remove buttons
and nothing to commit.</li>
</ul>

<h3>Where things are</h3>
<ul>
<li><b>Character</b>: the character sheet and six tabs. <b>Details</b> holds every stored field &mdash;
gold, experience, alignment, age, current hit points, the base saving throws, name, appearance and
portrait. <b>Skills</b> shows each skill's total next to its rank. <b>Feats</b> adds and removes feats.
<b>Effects</b> can be looked at but not changed.</li>
<li><b>Inventory &amp; Equipment</b>: the paperdoll first, then everything carried, grouped by the bag
each item sits in. Select an item to edit its magical properties; every field offers only what the
game's own tables hold, so no edit can produce a value the engine does not recognise.</li>
<li><b>Spellbook</b>: spells per caster class and spell level.</li>
<li><b>Quests &amp; World State</b>: the module's persistent variables.</li>
<li><b>Party &amp; Campaign</b>: the save's summary and the module's party settings.</li>
<li><b>Area Contents</b>: the stores, creatures and containers of each area. Store pricing and the
magical properties of any item in the world can be edited with the same property editor as your own
items. Editing one changes the <i>area</i>, while <b>copying it into your own inventory</b> leaves the
world as it is. <b>Duplicate here</b> and <b>Remove from the world…</b> act on a selected item, and
<b>Place an item here…</b> on a selected store, creature or container, to add and remove whole items.
Removing an item renumbers the items after it in its list, and changes already staged against them
follow their items.</li>
<li><b>Raw Data (GFF)</b>: every resource of the save as its raw field tree. Scalar values can be
edited and a field always keeps its type. <b>Duplicate entry</b> copies a sibling, which is the
reliable way to add one; <b>Add blank entry</b> seeds the sibling's fields with zeros; removing an
entry moves every later one up by a place. <b>Property reference ›</b> folds out beside the tree and
explains what each item property means, which values it takes and which of your items carry it.</li>
<li><b>Backups &amp; Diff</b>: what an overwrite archived, and what differs between a backup and the
current save.</li>
</ul>

<h3>What the game recomputes</h3>
<p>Armour class, attack bonus and maximum hit points are worked out by the engine when the save loads.
They follow from abilities, feats and gear, so they cannot be edited as totals. The saving throws are
different: the record stores the number the game shows, so <b>Details</b> edits them directly.</p>

<h3 class="warn">PRC</h3>
<p>When the game runs the PRC, much of the character is managed by PRC's own scripts and a hidden skin
item. Base-game feats, skills and spells edit cleanly. Anything marked <b>(PRC)</b> is rebuilt by PRC on
rest, level-up or area load, so an edit to it may not stick; the editor warns you before staging one.
Whether an added PRC feat does anything depends on how PRC implements it:</p>
<ul>
<li>passive feats that are read live work straight from the edit;</li>
<li>on-hit and on-equip feats need the module entered again and the weapon equipped again;</li>
<li>class features need the class levels, not only the feat;</li>
<li>spellbook abilities are built into PRC's own spellbook at level-up and have to be gained in the
game.</li>
</ul>
<p>To make an edit take effect without replaying, type <code>/relevel</code> in the chat twice: PRC
re-levels the character to its current experience, keeping the experience and clearing the PRC spell
choices (<code>/resetSpells</code> clears only the spells). The older <code>~~dm_relevel</code> command
works only in a debug build of PRC.</p>

<h3>Committing</h3>
<ul>
<li><b>Review…</b> lists every staged change with a <b>Discard</b> on each row. Undone changes stay in
the list, struck through, and are not written.</li>
<li><b>Save as New…</b> writes a brand-new save and leaves the original alone.</li>
<li><b>Overwrite…</b> replaces the save. The edited copy is written and checked in a staging folder
<i>before</i> the old save is moved into <code>hollowmere_backups</code>, so a failed write never
damages the save you have.</li>
</ul>
<p><b>Test an edited save in the game before you rely on it, above all anything PRC-related.</b></p>
)HTML";

} // namespace

// The body is added by concatenation and never passes through arg(), so a percent sign written
// into the help text stays as typed. It is a narrow string literal holding characters such as the
// ellipsis, hence fromUtf8: reading it as Latin-1 would garble them. Qt's rich text knows only a
// subset of HTML and CSS, so a new tag or style rule has to be one it supports.
QString guide_html()
{
    return QStringLiteral("<html><head>") + style_block() + QStringLiteral("</head><body>") +
           QString::fromUtf8(GUIDE_BODY) + QStringLiteral("</body></html>");
}

// Sizes the dialog first, then fills it from top to bottom. The widgets are created with the
// dialog as their parent, so they are destroyed with it and m_browser needs no delete.
EditorGuideDialog::EditorGuideDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Save Game Editor \u2014 Guide"));
    // No taller than the screen it opens on, so a laptop shows its Close button.
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 620, 700);
    // The frame allowance is taken from the height alone. An area 728 high gives min(700, 668), so
    // 668; one of 1040 gives the full 700. With no screen the fallback area gives 620 by 640.
    resize(std::min(620, area.width()), std::min(700, area.height() - GUIDE_FRAME_ALLOWANCE));
    style_dialog(this);

    // Constructed on the dialog, the layout installs itself there and keeps its children fitted as
    // the dialog is resized.
    auto* layout = new QVBoxLayout(this);
    m_browser = new QTextBrowser(this);
    // Neither open external links nor follow them inside: following a link would blank the page.
    m_browser->setOpenExternalLinks(false);
    // With this off, a clicked link only emits anchorClicked, which nothing here is connected to,
    // so the page stays put.
    m_browser->setOpenLinks(false);
    // The rule names QTextBrowser so that the border and padding do not spread to child widgets
    // such as the scroll bars. It styles the widget around the page; the page's own text colours
    // come from style_block().
    m_browser->setStyleSheet(QStringLiteral("QTextBrowser { background: %1; border: 1px solid %2; border-radius: 8px;"
                                            " padding: 12px; color: %3; }")
                                 .arg(tok(Tok::INSET), hairline(0.08), tok(Tok::TEXT)));
    m_browser->setHtml(guide_html());
    // Stretch 1 gives the browser all the spare height, while the button row keeps its natural
    // size.
    layout->addWidget(m_browser, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so a click on it emits rejected and never accepted.
    // Without this connection the button would do nothing.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace quillmoor::ui
