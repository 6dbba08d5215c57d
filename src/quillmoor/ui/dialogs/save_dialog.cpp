/*
 * Shows what a commit is about to write and gathers the answer: a name for a new save, or a backup
 * choice for an overwrite. The constructor lays everything out from the options, and the mode
 * decides which of the two input blocks exists. Accepting means commit; rejecting means cancel or,
 * when review_requested() is true, a wish to look at the changes first. The caller reads
 * new_name() and backup_wanted() while the dialog still exists.
 */
#include "quillmoor/ui/dialogs/save_dialog.h"

#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace quillmoor::ui {

namespace {

// Exactly this value selects the new-file layout; another mode string, even a misspelt one, is
// treated as an overwrite.
const QString NEW_MODE = QStringLiteral("new");

// A one-pixel line drawn between rows of the panel. It is created without a parent, so the layout
// it is added to must give it one.
QFrame* panel_rule()
{
    auto* f = new QFrame;
    f->setFixedHeight(1);
    own_style(f, QStringLiteral("background: %1; border: none;").arg(hairline(0.06)));
    return f;
}

} // namespace

// State behind the dialog. The pointers do not own their widgets, which belong to the dialog once
// laid out. Those built for one mode or rule mode alone stay null otherwise, so code that uses
// them tests first or runs where they must exist.
struct SaveDialog::Impl {
    SaveDialogOptions options;
    bool review = false;
    QLineEdit* name = nullptr;
    QCheckBox* backup = nullptr;
    QWidget* note = nullptr;
    QWidget* warning = nullptr;
    QWidget* free_warning = nullptr;
    QPushButton* commit = nullptr;
    QPushButton* review_button = nullptr;
    // Keyed by the row's visible label text, so rewording a label also changes what value_label()
    // must be asked for.
    std::map<QString, QLabel*> values;

    bool is_new() const { return options.mode == NEW_MODE; }

    // Decides whether the dialog can be confirmed: there must be at least one change, and a new
    // save needs a name that is not blank. With 3 changes and a name of two spaces the trimmed
    // text is empty and the button is off; typing a letter turns it on. It uses commit without a
    // test, so the button must exist before the first call.
    void update_commit()
    {
        const bool named = !is_new() || (name && !name->text().trimmed().isEmpty());
        commit->setEnabled(options.change_count > 0 && named);
    }
};

// The options are moved into Impl first, so the body must read m->options; the parameter is left
// moved-from.
SaveDialog::SaveDialog(SaveDialogOptions options, QWidget* parent) : QDialog(parent), m(new Impl{std::move(options)})
{
    const bool is_new = m->is_new();
    setWindowTitle(is_new ? QStringLiteral("Save") : QStringLiteral("Overwrite save"));
    style_dialog(this);
    setFixedWidth(SAVE_DIALOG_W);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    outer->setSpacing(14);

    auto* head = new QVBoxLayout;
    head->setSpacing(4);
    head->addWidget(heading(is_new ? QStringLiteral("Save as a new file") : QStringLiteral("Overwrite this save")));
    head->addWidget(body(is_new ? QStringLiteral("The original file is left untouched.")
                                : QStringLiteral("%1 will be rewritten in place.").arg(m->options.save_name),
                         tok(Tok::TEXT_2), 12.5));
    outer->addLayout(head);

    // What will be written.
    auto* writing = new QVBoxLayout;
    writing->setSpacing(8);
    writing->addWidget(cap_label(QStringLiteral("Writing")));
    auto* panel = new Panel(nullptr, -1, 0);
    panel->body_layout()->setSpacing(0);
    // Anything but "free" reads as Strict here, and the same test below decides whether the
    // free-mode warning is built.
    const QString rule = m->options.rule_mode == QLatin1String("free")
                             ? QStringLiteral("Free \u2014 raw values written as entered")
                             : QStringLiteral("Strict \u2014 values kept within the game's rules");
    struct RowSpec {
        QString label;
        QString value;
        QString colour;
        bool mono;
    };
    const RowSpec specs[] = {
        {QStringLiteral("Changes to write"), QString::number(m->options.change_count), tok(Tok::TEXT), false},
        {QStringLiteral("Undone (not written)"), QString::number(m->options.undone_count),
         tok(m->options.undone_count == 0 ? Tok::TEXT_3 : Tok::TEXT), false},
        {QStringLiteral("Rule mode"), rule, tok(Tok::TEXT), false},
        {QStringLiteral("Target"), is_new ? QStringLiteral("a new save folder") : m->options.save_name, tok(Tok::TEXT),
         true},
    };
    bool first = true;
    for (const RowSpec& spec : specs) {
        if (!first)
            panel->body_layout()->addWidget(panel_rule());
        first = false;
        auto* row = new QWidget;
        row->setAttribute(Qt::WA_TranslucentBackground);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(14, 10, 14, 10);
        h->setSpacing(12);
        auto* label = new QLabel(spec.label);
        own_style(label, label_qss(UI_FAMILY, 12.5, tok(Tok::TEXT_2)));
        // A long folder name is elided rather than widening the dialog; its tooltip keeps it whole.
        ElidingLabel* value = eliding_body(spec.value, spec.colour, spec.mono ? 12 : 12.5);
        if (spec.mono)
            own_style(value, label_qss(MONO_FAMILY, 12, spec.colour) + QStringLiteral(" font-weight: 700;"));
        else
            add_own_style(value, QStringLiteral("font-weight: 700;"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(label);
        h->addWidget(value, 1);
        panel->body_layout()->addWidget(row);
        m->values[spec.label] = value;
    }
    writing->addWidget(panel);
    outer->addLayout(writing);

    if (is_new) {
        auto* block = new QVBoxLayout;
        block->setSpacing(8);
        block->addWidget(cap_label(QStringLiteral("New file name")));
        m->name = new QLineEdit(m->options.default_name);
        m->name->setObjectName(QStringLiteral("nameField"));
        m->name->setStyleSheet(input_qss());
        // Focused and selected, so typing replaces the proposed name.
        m->name->selectAll();
        m->name->setFocus();
        block->addWidget(m->name);
        outer->addLayout(block);
    } else {
        auto* block = new QVBoxLayout;
        block->setSpacing(8);
        m->backup = new QCheckBox(QStringLiteral("Back up the current file first (recommended)"));
        m->backup->setObjectName(QStringLiteral("backupBox"));
        m->backup->setCursor(Qt::PointingHandCursor);
        // Ticked before the toggled signal is connected below, so the handler does not run for it.
        // The starting state is set by hand instead: the note is left visible and the warning
        // hidden.
        m->backup->setChecked(true);
        block->addWidget(m->backup);
        m->note = body(QStringLiteral("The current save is moved to %1 first. The edited save is written and verified "
                                      "in a staging folder before the old one is touched, so a failed write never "
                                      "damages the original.")
                           .arg(QDir::toNativeSeparators(m->options.backup_dir)),
                       tok(Tok::TEXT_3), 11.5);
        m->note->setObjectName(QStringLiteral("backupNote"));
        m->warning = warning_panel(QStringLiteral("Without a backup this overwrite cannot be undone from inside "
                                                  "Hollowmere."));
        m->warning->setObjectName(QStringLiteral("backupWarning"));
        m->warning->hide();
        block->addWidget(m->note);
        block->addWidget(m->warning);
        outer->addLayout(block);
    }

    if (m->options.rule_mode == QLatin1String("free")) {
        m->free_warning = warning_panel(QStringLiteral("Free mode: values that break the game's rules are written "
                                                       "exactly as entered, and the game may clamp or reject them on "
                                                       "load."));
        m->free_warning->setObjectName(QStringLiteral("freeModeWarning"));
        outer->addWidget(m->free_warning);
    }

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    m->review_button = ghost_button(QStringLiteral("Review changes"));
    m->review_button->setObjectName(QStringLiteral("reviewButton"));
    // With auto-default on, a focused button would take Enter away from the commit button. The
    // same holds for Cancel.
    m->review_button->setAutoDefault(false);
    auto* cancel = ghost_button(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    m->commit = gold_button(is_new ? QStringLiteral("Write new file") : QStringLiteral("Overwrite save"));
    m->commit->setObjectName(QStringLiteral("commitButton"));
    m->commit->setDefault(true);
    footer->addWidget(m->review_button);
    footer->addStretch(1);
    footer->addWidget(cancel);
    footer->addWidget(m->commit);
    outer->addLayout(footer);

    // Sets the starting state, since textChanged is not connected yet: opening with no changes or
    // a blank proposed name must show the button disabled.
    m->update_commit();

    connect(m->review_button, &QPushButton::clicked, this, [this] {
        // The flag is set before reject(), because the caller may read it as soon as the dialog
        // closes. Cancel takes the same reject() with the flag left false.
        m->review = true;
        reject();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m->commit, &QPushButton::clicked, this, [this] {
        if (m->commit->isEnabled())
            accept();
    });
    if (m->name)
        connect(m->name, &QLineEdit::textChanged, this, [this] { m->update_commit(); });
    if (m->backup) {
        connect(m->backup, &QCheckBox::toggled, this, [this](bool checked) {
            m->note->setVisible(checked);
            m->warning->setVisible(!checked);
            m->update_commit();
            // The note and the warning differ in height: fit the dialog to what is shown now.
            layout()->activate();
            adjustSize();
        });
    }
}

// Defined here, where Impl is complete, since unique_ptr must see the whole type to delete it.
SaveDialog::~SaveDialog() = default;

bool SaveDialog::review_requested() const { return m->review; }
// Trimmed the same way as in update_commit(), so a name confirmed with the commit button is not
// blank.
QString SaveDialog::new_name() const { return m->is_new() && m->name ? m->name->text().trimmed() : QString(); }
// Without the box there is no choice to read and the answer is true, so by itself it does not show
// that the user asked for a backup.
bool SaveDialog::backup_wanted() const { return m->backup ? m->backup->isChecked() : true; }

QLineEdit* SaveDialog::name_field() const { return m->name; }
QCheckBox* SaveDialog::backup_box() const { return m->backup; }
QPushButton* SaveDialog::commit_button() const { return m->commit; }
QPushButton* SaveDialog::review_button() const { return m->review_button; }
QWidget* SaveDialog::backup_note() const { return m->note; }
QWidget* SaveDialog::backup_warning() const { return m->warning; }
QWidget* SaveDialog::free_mode_warning() const { return m->free_warning; }
QLabel* SaveDialog::value_label(const QString& row_label) const
{
    const auto it = m->values.find(row_label);
    return it == m->values.end() ? nullptr : it->second;
}

} // namespace quillmoor::ui
