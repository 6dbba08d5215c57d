/*
 * Shows one resource of the save as a tree, with a filter, action buttons and an optional property
 * reference beside it. A change of target, like a restored state, goes through refresh, which
 * notes the open rows, rebuilds the model and opens the same paths again. Choosing a row leads to
 * on_selected, which resolves its path afresh and sets the path line, meaning, reference and
 * buttons from it. Rows are remembered by path, because a rebuild invalidates model indexes. The
 * buttons' enabled state is also the gate that keyboard and double-click editing check.
 */
#include "quillmoor/ui/screens/raw_screen.h"

#include "brinmarch/formats/gff_path_resolver.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/game_data/raw_field_meaning.h"
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/kit/wrapping_row.h"
#include "quillmoor/ui/screens/property_reference_screen.h"
#include "quillmoor/ui/screens/raw_fields.h"
#include "quillmoor/ui/services/staging.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace quillmoor::ui
{

using brinmarch::Gff;
using namespace raw_fields;

namespace
{

// The reference beside the tree at its full width; it sets its own narrowest.
constexpr int REFERENCE_W = 620;
// The tree keeps room for its name, type and value columns; beside the reference it shares
// them, scrolling sideways.
constexpr int RAW_TREE_MIN_W = 500;
constexpr int RAW_TREE_SHARED_MIN_W = 340;

// The reference's frame beside the tree: as narrow as the reference lets itself be, and on a
// screen too low for it, it scrolls up and down instead of raising the window's height.
class ReferenceBox : public QScrollArea
{
public:
    ReferenceBox()
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        // With no sideways scrolling, the box must never be narrower than its content;
        // minimumSizeHint sees to that.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(scroll_area_qss());
    }
    QSize minimumSizeHint() const override
    {
        // Room for the vertical bar is counted even while it is hidden, so its appearing does not
        // cover the content. With a content minimum of 300 and a bar of 14, the result is 314 by
        // 42.
        const int bar = verticalScrollBar()->sizeHint().width();
        return {(widget() ? widget()->minimumWidth() : 0) + bar, bar * 3};
    }
    // Its full width where there is room.
    QSize sizeHint() const override { return {REFERENCE_W, widget() ? widget()->sizeHint().height() : 0}; }
};

// Paints the branch arrows itself: the platform's arrow is hard to see in the light theme, and a
// branch image set by stylesheet is not drawn.
class BranchStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Other elements, and branches of rows without children, are left to the base style.
        if (element != PE_IndicatorBranch || !(option->state & State_Children)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QPointF c = QRectF(option->rect).center();
        QPolygonF arrow;
        // An open row gets a triangle pointing down, 6 wide and 4 high; a closed one points right,
        // 4 wide and 6 high.
        if (option->state & State_Open)
            arrow << QPointF(c.x() - 3, c.y() - 2) << QPointF(c.x() + 3, c.y() - 2)
                  << QPointF(c.x(), c.y() + 2);
        else
            arrow << QPointF(c.x() - 1, c.y() - 3) << QPointF(c.x() - 1, c.y() + 3)
                  << QPointF(c.x() + 3, c.y());
        // The painter is shared with the rest of the tree's drawing, so pen, brush and render hint
        // are put back afterwards.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(tok(Tok::TEXT_2)));
        painter->drawPolygon(arrow);
        painter->restore();
    }
};

} // namespace

// Builds the widgets from top to bottom and fills them with one refresh at the end. That call must
// stay last, since it uses the target box, filter, tree, reference, buttons and notes.
RawScreen::RawScreen(WindowServices& services, QWidget* parent) : SectionScreen(parent), m_services(services)
{
    own_style(this, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(26, 22, 26, 22);
    outer->setSpacing(12);
    outer->addWidget(heading(QStringLiteral("Raw Data (GFF)")));
    outer->addWidget(
        body(QStringLiteral("The save's decoded structure. Edits made here skip the friendly editors and "
                            "are marked \u201craw\u201d in the ledger \u2014 a field's type is always "
                            "preserved, so a raw edit can break the game's rules but not the file."),
             tok(Tok::TEXT_2), 12.5));

    auto* pick = new QHBoxLayout;
    pick->setSpacing(8);
    pick->addWidget(cap_label(QStringLiteral("Resource")));
    m_targets = new QComboBox;
    m_targets->setObjectName(QStringLiteral("raw_targets"));
    m_targets->setMinimumWidth(260);
    own_style(m_targets,
              QStringLiteral("background: %1; border: 1px solid %2; border-radius: 5px; color: %3;"
                             " font-family: %4; font-size: 12px; padding: 5px 8px;")
                  .arg(tok(Tok::INPUT_BG), hairline(0.22), tok(Tok::TEXT), QLatin1String(MONO_FAMILY)));
    // A rule of its own after the box's: nested inside it, the parser drops it and the list
    // pops up in the platform's colours.
    m_targets->setStyleSheet(m_targets->styleSheet() +
                             QStringLiteral(" .QComboBox QAbstractItemView { background: %1; color: %2;"
                                            " selection-background-color: %3; selection-color: %4; }")
                                 .arg(tok(Tok::INPUT_BG), tok(Tok::TEXT), gold_tint(0.5), tok(Tok::GOLD)) +
                             QLatin1Char(' ') + combo_popup_qss());
    // A box without a current entry reports an empty text, which is not a target.
    connect(m_targets, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty()) set_target(text);
    });
    pick->addWidget(m_targets);
    m_count = body(QString(), tok(Tok::TEXT_3), 11.5);
    m_count->setWordWrap(false);
    pick->addWidget(m_count);
    pick->addStretch(1);
    outer->addLayout(pick);

    m_filter = new QLineEdit;
    m_filter->setObjectName(QStringLiteral("raw_filter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter top-level fields by name\u2026"));
    own_style(m_filter, QStringLiteral("background: %1; border: 1px solid %2; border-radius: 5px; color: %3;"
                                       " font-family: %4; font-size: 12px; padding: 6px 9px;"
                                       " selection-background-color: %5; selection-color: %6;")
                            .arg(tok(Tok::INPUT_BG), hairline(0.18), tok(Tok::TEXT), QLatin1String(UI_FAMILY),
                                 gold_tint(0.5), tok(Tok::GOLD)));
    connect(m_filter, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    outer->addWidget(m_filter);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(14);
    // The source is called again at each read, so the model follows a new m_target or session
    // without being told; it still needs a rebuild to drop the old rows.
    m_model = new RawModel([this] { return current_tree(); }, this);
    m_tree = new QTreeView;
    m_tree->setObjectName(QStringLiteral("raw_tree"));
    m_tree->setModel(m_model);
    m_tree->setColumnWidth(0, 340);
    m_tree->setColumnWidth(1, 110);
    m_tree->setUniformRowHeights(true);
    m_tree->setIndentation(16);
    auto* arrows = new BranchStyle;
    // setStyle does not take ownership, so the tree is made the style's parent to free it.
    arrows->setParent(m_tree);
    m_tree->setStyle(arrows);
    m_tree->setStyleSheet(
        QStringLiteral(
            "QTreeView { background: %1; border: 1px solid %2; border-radius: %3px; color: %4;"
            " font-family: %5; font-size: 12px; outline: none; }"
            " QTreeView::item { padding: 3px 4px; border: none; }"
            " QTreeView::item:selected { background: %6; color: %7; }"
            " QTreeView::item:hover { background: %8; }"
            " QHeaderView::section { background: %9; color: %10; border: none; border-bottom: 1px solid"
            " %11; padding: 6px 8px; font-family: %12; font-size: 11px; font-weight: 600; }")
            .arg(tok(Tok::INSET), hairline(0.06), QString::number(RADIUS_PANEL), tok(Tok::TEXT),
                 QLatin1String(MONO_FAMILY), gold_tint(0.22), tok(Tok::GOLD), hairline(0.05),
                 tok(Tok::SURFACE))
            .arg(tok(Tok::TEXT_2), hairline(0.08), QLatin1String(UI_FAMILY)) +
        scrollbar_qss());
    apply_tree_palette(m_tree);
    m_tree->installEventFilter(this);
    // An opened row reads its children then, whoever opened it.
    connect(m_tree, &QTreeView::expanded, m_model, &RawModel::build);
    // The selection model exists from setModel on, so this must come after it; setting another
    // model would bring a new selection model without this connection.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { on_selected(); });
    connect(m_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { on_double_clicked(index); });
    // On a small screen the reference stacks its list over its detail, and the tree shares the rest.
    m_tree->setMinimumWidth(RAW_TREE_MIN_W);
    middle->addWidget(m_tree, 1);
    m_reference = new PropertyReferenceScreen(m_services);
    m_reference->setObjectName(QStringLiteral("raw_reference"));
    m_reference_box = new ReferenceBox;
    m_reference_box->setObjectName(QStringLiteral("raw_reference_box"));
    m_reference_box->setMaximumWidth(REFERENCE_W);
    m_reference_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_reference_box->setWidget(m_reference);
    // The box's minimum is computed from the reference's own, and the layout learns of a change
    // there through this call.
    connect(m_reference, &PropertyReferenceScreen::narrowest_changed, m_reference_box,
            [box = m_reference_box] { box->updateGeometry(); });
    m_reference_box->hide();
    middle->addWidget(m_reference_box);
    outer->addLayout(middle, 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_path = mono(QString(), tok(Tok::TEXT_3), 11);
    m_path->setObjectName(QStringLiteral("raw_path"));
    // A long path must not widen the window: the label claims no width of its own, and show_path
    // shortens the text to what it gets.
    m_path->setMinimumWidth(0);
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    actions->addWidget(m_path, 1);
    m_toggle = ghost_button(QStringLiteral("Property reference \u203a"));
    m_toggle->setObjectName(QStringLiteral("reference_toggle"));
    set_tooltip(m_toggle,
                QStringLiteral("What each item property means, its valid values, and which of your items "
                               "carry it \u2014 beside the tree, not instead of it"));
    connect(m_toggle, &QPushButton::clicked, this, [this] { toggle_reference(); });
    auto* buttons = new WrappingRow(8);
    buttons->add(m_toggle);
    const std::pair<const char*, const char*> keys[] = {
        {"export", "Export\u2026"},       {"import", "Import\u2026"},       {"blank", "Add blank entry"},
        {"duplicate", "Duplicate entry"}, {"remove", "Remove entry\u2026"}, {"edit", "Edit value\u2026"},
    };
    // Each key in `keys` needs an entry here, because `at` throws for one that is missing.
    const std::map<QString, std::function<void()>> runs{
        {QStringLiteral("export"), [this] { export_selected(); }},
        {QStringLiteral("import"), [this] { import_selected(); }},
        {QStringLiteral("blank"), [this] { add_blank(); }},
        {QStringLiteral("duplicate"), [this] { duplicate_entry(); }},
        {QStringLiteral("remove"), [this] { remove_entry(); }},
        {QStringLiteral("edit"), [this] { edit_value(); }},
    };
    for (const auto& [key, text] : keys) {
        QPushButton* b = ghost_button(QString::fromUtf8(text));
        b->setObjectName(QStringLiteral("raw_") + QLatin1String(key));
        // Nothing is selected yet; on_selected enables what suits the chosen row.
        b->setEnabled(false);
        connect(b, &QPushButton::clicked, this, runs.at(QLatin1String(key)));
        m_buttons[QLatin1String(key)] = b;
        buttons->add(b);
    }
    actions->addWidget(buttons);
    outer->addLayout(actions);

    m_note = body(QString(), tok(Tok::TEXT_3), 11.5);
    m_note->setObjectName(QStringLiteral("raw_note"));
    outer->addWidget(m_note);
    m_meaning = body(QString(), tok(Tok::TEXT_2), 12);
    m_meaning->setObjectName(QStringLiteral("raw_meaning"));
    m_meaning->hide();
    outer->addWidget(m_meaning);

    refresh();
}

// Null for an unknown key.
QPushButton* RawScreen::button(const QString& key) const
{
    const auto at = m_buttons.find(key);
    return at == m_buttons.end() ? nullptr : at->second;
}

std::optional<RawRow> RawScreen::row_of(const QModelIndex& index) const
{
    return m_model->row_of(index);
}

// The current cell may be in the type or value column, but children exist under the first column
// alone, so later steps such as list_context start from there.
QModelIndex RawScreen::current() const
{
    const QModelIndex index = m_tree->currentIndex();
    return index.isValid() ? index.siblingAtColumn(0) : index;
}

void RawScreen::set_target(const QString& target)
{
    // Stops a repeated choice from reading and rebuilding the same tree.
    if (target == m_target) return;
    m_target = target;
    refresh();
}

// Asks the current session first and otherwise falls back on session(), which may throw. The two
// failures differ: one in reading the current session gives an empty list, one in the fallback
// gives the fixed RAW_TARGETS.
QStringList RawScreen::fetch_targets()
{
    try {
        if (SaveEditor* current = m_services.current_session()) return raw_targets(*current);
    } catch (const std::exception& e) {
        // The list then reads as a save without resources.
        log_failure("Raw Data screen", "resource list", e);
        return {};
    }
    try {
        return raw_targets(m_services.session());
    } catch (...) {
        return RAW_TARGETS; // current_tree meets the same failure and notes it
    }
}

// Null stands for any failure as well as for an absent resource, so callers test for that alone.
// The pointer is for use at once: undo and redo rebuild the trees, and nothing here stores it.
const Gff* RawScreen::current_tree()
{
    try {
        return raw_tree(m_services.session(), m_target);
    } catch (const std::exception& e) {
        // The tree then reads as a target the save does not hold.
        log_failure("Raw Data screen", qUtf8Printable(QStringLiteral("the tree of ") + m_target), e);
        return nullptr;
    }
}

QString RawScreen::label_text(const QByteArray& label) const
{
    return brinmarch::render_gff_label(label, m_page);
}

QString RawScreen::path_text(const GffPath& path) const
{
    return brinmarch::render_gff_path(path, m_page);
}

QString RawScreen::where(const GffPath& path) const
{
    return m_target + QStringLiteral(": ") + path_text(path);
}

std::any RawScreen::capture_state() const
{
    RawScreenState state;
    state.target = m_target;
    // Only read rows can be open.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int i = 0; i < m_model->rowCount(parent); ++i) {
            const QModelIndex index = m_model->index(i, 0, parent);
            if (const auto row = row_of(index); row && m_tree->isExpanded(index)) state.opened.insert(row->path);
            walk(index);
        }
    };
    walk(QModelIndex());
    if (const auto row = row_of(current())) state.current = row->path;
    state.scrolled = m_tree->verticalScrollBar()->value();
    // isHidden tells whether the box itself was hidden; isVisible would also be false whenever the
    // whole screen is not on display.
    state.reference_open = !m_reference_box->isHidden();
    return state;
}

void RawScreen::restore_state(const std::any& any)
{
    // The pointer form gives null for a state of another type, where the reference form would
    // throw.
    const auto* state = std::any_cast<RawScreenState>(&any);
    if (!state) return;
    // Set directly and not through set_target, which would run a refresh of its own before the one
    // below.
    if (state->target) m_target = *state->target;
    if (state->reference_open && m_reference_box->isHidden()) toggle_reference();
    refresh();
    restore_tree(state->opened, state->current, state->scrolled);
}

// Brings the whole screen in line with the session and m_target. The order matters: the target is
// settled first, then the code page that labels are read in, then the rows, and last the filter
// and open rows that act on them.
void RawScreen::refresh()
{
    // Must be taken before the rebuild, which closes all rows. After a change of target these are
    // still the old tree's paths, and those that also exist in the new tree open again.
    const RawScreenState kept = std::any_cast<RawScreenState>(capture_state());

    const QStringList targets = fetch_targets();
    QStringList shown;
    for (int i = 0; i < m_targets->count(); ++i)
        shown << m_targets->itemText(i);
    {
        // Filling the box changes its current text, which would otherwise call set_target and
        // start a second refresh inside this one.
        const QSignalBlocker quiet(m_targets);
        if (shown != targets) {
            m_targets->clear();
            m_targets->addItems(targets);
        }
        // A target the save does not list gives way to the first one listed. With an empty list
        // the name is kept, indexOf gives -1 and the box shows no choice.
        if (!targets.contains(m_target) && !targets.isEmpty()) m_target = targets.front();
        m_targets->setCurrentIndex(targets.indexOf(m_target));
    }
    m_count->setText(QString::number(targets.size()) + QStringLiteral(" resource(s) in this save"));

    show_path(QString());
    m_note->clear();
    m_meaning->hide();
    for (auto& [key, b] : m_buttons)
        b->setEnabled(false);

    try {
        m_page = save_code_page(m_services.session());
    } catch (...) {
        // The page is told by the session's module.ifo: without them there is no tree of it to
        // show, and current_tree notes why.
        m_page = brinmarch::CodePage::Windows1252;
    }
    // Without a tree there is just the message row, so there is nothing to filter or reopen.
    if (!m_model->rebuild(m_page, QStringLiteral("(") + m_target + QStringLiteral(" is not part of this save)")))
        return;
    // The view forgets its hidden rows in a model reset, so the filter has to be applied again.
    apply_filter();
    restore_tree(kept.opened, kept.current, kept.scrolled);
    if (!m_reference_box->isHidden()) m_reference->refresh();
}

// Hides top-level rows whose label lacks the trimmed text, ignoring case: "gold" keeps a row named
// "Gold". Rows further down are not searched, and a blank filter shows everything.
void RawScreen::apply_filter()
{
    const QString needle = m_filter->text().trimmed().toLower();
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const QString label = m_model->index(i, 0).data().toString();
        m_tree->setRowHidden(i, QModelIndex(), !needle.isEmpty() && !label.toLower().contains(needle));
    }
}

void RawScreen::restore_tree(const std::set<GffPath>& opened, const std::optional<GffPath>& current,
                             int scrolled)
{
    // With no open rows and no current one to bring back, the scroll position is left alone too.
    if (opened.empty() && !current) return;
    QModelIndex chosen;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int i = 0; i < m_model->rowCount(parent); ++i) {
            const QModelIndex index = m_model->index(i, 0, parent);
            const auto row = row_of(index);
            // Equal labels give equal paths, so the first match is kept.
            if (row && current && row->path == *current && !chosen.isValid()) chosen = index;
            if (row && opened.count(row->path)) {
                // The children must be read before the walk goes down into them; that is how an
                // open row inside another open row is found again.
                m_model->build(index);
                m_tree->expand(index);
            }
            walk(index);
        }
    };
    walk(QModelIndex());
    // Chosen after the walk, when the rows are in place; the change of current row then runs
    // on_selected.
    if (chosen.isValid()) m_tree->setCurrentIndex(chosen);
    // The scroll bar's range covers the reopened rows only after they are laid out, so the value
    // is set from the event loop. With the tree as context, the call is dropped if the tree is
    // gone.
    QTimer::singleShot(0, m_tree,
                       [tree = m_tree, scrolled] { tree->verticalScrollBar()->setValue(scrolled); });
}

// Opens the way to `path` and returns the deepest row reached, or an invalid index if even the
// first step fails. An indexed step takes two moves, because a list and its entry are separate
// rows: for ItemList with index 3, `walked` is first ItemList, then ItemList with index 3.
QModelIndex RawScreen::reveal(const GffPath& path)
{
    QModelIndex reached;
    GffPath walked;
    const auto step_to = [&](const GffPath& next) {
        const QModelIndex child = m_model->child_at(reached, next);
        if (!child.isValid()) return false;
        reached = child;
        // child_at finds read rows alone, so this row must be read before the next step can look
        // below it.
        m_model->build(reached);
        m_tree->expand(reached);
        return true;
    };
    for (const PathStep& step : path) {
        walked.push_back(PathStep{step.label, std::nullopt});
        // A missing step ends the descent but keeps the row above it, so a path that is partly
        // gone still leads near its place.
        if (!step_to(walked)) break;
        if (step.index) {
            walked.back().index = step.index;
            if (!step_to(walked)) break;
        }
    }
    // Raised even when nothing was found, so a scroll still waiting from an earlier call no longer
    // matches its turn and does nothing.
    ++m_scroll_turn;
    if (reached.isValid()) {
        m_tree->setCurrentIndex(reached);
        m_tree->scrollTo(reached, QAbstractItemView::PositionAtCenter);
        // Again once the rows just built are laid out.
        const int turn = m_scroll_turn;
        QTimer::singleShot(0, m_tree, [this, turn] {
            if (turn == m_scroll_turn && current().isValid())
                m_tree->scrollTo(current(), QAbstractItemView::PositionAtCenter);
        });
    }
    return reached;
}

bool RawScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the tree has handled the event, so the columns are fitted later, when
    // the viewport has its new width.
    if (watched == m_tree && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { fit_columns(); });
    // F2 and Return edit the current field, as in every tree view.
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const bool edit_key = press->key() == Qt::Key_F2 || press->key() == Qt::Key_Return ||
                              press->key() == Qt::Key_Enter;
        const auto row = row_of(current());
        // Enter on the number pad carries the keypad modifier, which is masked out; with Ctrl,
        // Shift or Alt held the key stays with the tree.
        if (edit_key && (press->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && row &&
            row->kind == QLatin1String("scalar") && m_buttons[QStringLiteral("edit")]->isEnabled()) {
            edit_value();
            // True keeps the tree from acting on the same key press.
            return true;
        }
    }
    return SectionScreen::eventFilter(watched, event);
}

void RawScreen::fit_columns()
{
    const int room = m_tree->viewport()->width();
    // The name column takes 11/20 of the width and the type column a sixth, both within limits:
    // 500 pixels give 275 and 83, 300 give the minimums 200 and 80, and 700 the maximums 340 and
    // 110.
    m_tree->setColumnWidth(0, std::clamp(room * 11 / 20, 200, 340));
    m_tree->setColumnWidth(1, std::clamp(room / 6, 80, 110));
    // The path line may have changed width too, so its full text is shortened anew.
    show_path(m_path_text);
}

void RawScreen::show_path(const QString& text)
{
    // The full text is kept because the label holds the shortened one, which could not grow back
    // when there is more room.
    m_path_text = text;
    m_path->setToolTip(text);
    // Applies the stylesheet's font first, or the text would be measured in the wrong one.
    m_path->ensurePolished();
    const int room = m_path->width() > 0 ? m_path->width() : 400;
    // Cuts from the left, so the end of the path, with the chosen field, stays readable.
    m_path->setText(m_path->fontMetrics().elidedText(text, Qt::ElideLeft, room));
}

void RawScreen::toggle_reference()
{
    if (m_reference_box->isHidden()) {
        // The tree's minimum is lowered before the box appears and raised again after it is
        // hidden, so the window is not asked to fit the larger minimum and the reference at once.
        m_tree->setMinimumWidth(RAW_TREE_SHARED_MIN_W);
        m_reference_box->show();
        m_toggle->setText(QStringLiteral("\u2039 Hide reference"));
        m_reference->refresh();
        // on_selected leaves a hidden reference alone, so it has to run again now to show the row
        // already chosen.
        on_selected();
    } else {
        m_reference_box->hide();
        m_tree->setMinimumWidth(RAW_TREE_MIN_W);
        m_toggle->setText(QStringLiteral("Property reference \u203a"));
    }
}

// Tells which list the entry actions work on. A list row gives itself without an index; the row of
// entry 2 gives its parent's path, index 2 and the parent's count. A field inside an entry gives
// nothing, since its parent is a struct.
std::optional<RawScreen::ListContext> RawScreen::list_context(const QModelIndex& index) const
{
    const auto row = row_of(index);
    if (!row) return std::nullopt;
    if (row->kind == QLatin1String("list")) return ListContext{row->path, std::nullopt, m_model->count_of(index)};
    const QModelIndex parent = index.parent();
    const auto parent_row = row_of(parent);
    if (parent_row && parent_row->kind == QLatin1String("list") && !row->path.empty() &&
        row->path.back().index)
        return ListContext{parent_row->path, row->path.back().index, m_model->count_of(parent)};
    return std::nullopt;
}

// Climbs from the row, itself included, to the nearest entry of a PropertiesList, so any field
// inside a property leads to the property as a whole.
std::optional<GffPath> RawScreen::property_entry(const QModelIndex& index) const
{
    for (QModelIndex at = index; at.isValid(); at = at.parent()) {
        const auto row = row_of(at);
        if (row && row->kind == QLatin1String("struct") && !row->path.empty() &&
            row->path.back().label == "PropertiesList" && row->path.back().index)
            return row->path;
    }
    return std::nullopt;
}

void RawScreen::on_selected()
{
    const QModelIndex item = current();
    const auto row = row_of(item);
    // All off first, so the early return for a message or no row leaves no action open.
    for (auto& [key, b] : m_buttons)
        b->setEnabled(false);
    if (!row) {
        show_path(QString());
        m_meaning->hide();
        return;
    }
    show_path(path_text(row->path));

    const Gff* gff = current_tree();
    // The row holds no value, so the field is looked up now; the empty place used without a tree
    // keeps the tests on `found` below false.
    const Found found = gff ? brinmarch::resolve_path(gff->root, row->path) : Found{};
    m_meaning->hide();
    if (row->kind == QLatin1String("scalar") && found.field) {
        try {
            const brinmarch::ReferenceFieldNames names(brinmarch::default_reference());
            std::optional<brinmarch::HakStack> stack;
            try {
                stack = m_services.hak_stack();
            } catch (...) {
                // Only a save without a session throws here, and that has no tree; the services
                // note a hak list they cannot read. The meaning then comes from the reference.
                stack.reset();
            }
            const auto meaning = brinmarch::field_meaning(
                label_text(row->path.back().label), found.field->value, names, stack ? &*stack : nullptr);
            if (meaning) {
                m_meaning->setText(meaning->description.isEmpty()
                                       ? meaning->title
                                       : meaning->title + QLatin1Char('\n') + meaning->description);
                m_meaning->show();
            }
        } catch (...) {
            // The meaning is an aid that reads nothing which can fail (unreadable tables read as
            // absent and note it): shown like a field without one.
            m_meaning->hide();
        }
    }

    // Skipped while the reference is hidden; toggle_reference calls this method again on opening
    // it.
    if (!m_reference_box->isHidden()) {
        const std::optional<GffPath> entry_at = property_entry(item);
        const GffStruct* entry = entry_at && gff ? brinmarch::resolve_path(gff->root, *entry_at).structure : nullptr;
        if (entry) {
            brinmarch::ItemProperty prop;
            // A field the entry lacks counts as 0, here and in the five below.
            prop.property_name = entry->get_int("PropertyName").value_or(0);
            prop.subtype = entry->get_int("Subtype").value_or(0);
            prop.cost_table = entry->get_int("CostTable").value_or(0);
            prop.cost_value = entry->get_int("CostValue").value_or(0);
            prop.param1 = entry->get_int("Param1").value_or(0);
            prop.param1_value = entry->get_int("Param1Value").value_or(0);
            // The editor can be called after this method has returned, so it gets its own copies
            // of target and path and no pointer into the tree.
            const QString target = m_target;
            const GffPath entry_path_copy = *entry_at;
            PropertyEditor editor;
            // When editing is off the editor stays empty, and the reference is handed one that
            // cannot be called.
            if (m_services.editing())
                editor = [this, target, entry_path_copy](const QString& field, qint64 value) {
                    // CostValue in entry 1 of PropertiesList becomes the entry's path with one
                    // more step, CostValue without an index.
                    const GffPath path = child_path(entry_path_copy, field.toLatin1());
                    const QString where_text = target + QStringLiteral(": ") + path_text(path);
                    stage_edit(
                        m_services, this,
                        [&](SaveEditor& session) {
                            set_raw_field(session, target, path, QString::number(value), where_text);
                        },
                        RAW_EDIT_FAILED);
                };
            m_reference->inspect_property(prop, editor);
        } else {
            m_reference->inspect_property(std::nullopt);
        }
    }

    const bool editing = m_services.editing();
    const auto context = list_context(item);
    const bool container = row->kind != QLatin1String("scalar");
    // Asks the field found now as well as the row, since the row's kind alone does not say whether
    // its type can be edited.
    m_buttons[QStringLiteral("edit")]->setEnabled(editing && row->kind == QLatin1String("scalar") &&
                                                  found.field && is_editable(found.field->type));
    m_buttons[QStringLiteral("blank")]->setEnabled(editing && context.has_value());
    // Works from the list row as well as from an entry, but an empty list has nothing to copy.
    m_buttons[QStringLiteral("duplicate")]->setEnabled(editing && context && context->count > 0);
    // Needs an index, so a chosen entry and not the list itself.
    m_buttons[QStringLiteral("remove")]->setEnabled(editing && context && context->index.has_value());
    // Export changes nothing in the save, so it is the one action that does not ask for editing.
    m_buttons[QStringLiteral("export")]->setEnabled(container);
    m_buttons[QStringLiteral("import")]->setEnabled(container && editing);
}

void RawScreen::on_double_clicked(const QModelIndex& index)
{
    const auto row = row_of(index);
    if (!row || row->kind != QLatin1String("scalar")) return;
    // If this changes the current row, on_selected runs at once and sets the edit button for it,
    // so the test below speaks of the clicked row.
    m_tree->setCurrentIndex(index.siblingAtColumn(0));
    if (m_buttons[QStringLiteral("edit")]->isEnabled()) edit_value();
}

} // namespace quillmoor::ui
