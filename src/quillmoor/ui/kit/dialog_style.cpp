/*
 * Builds style sheets as text from the palette tokens, puts them on dialogs and runs those dialogs
 * through one replaceable function. The smaller sheets are joined in dialog_qss, and style_dialog
 * sets the result together with the scroll-bar rules. The message box, the prompt and the file
 * pickers each build a dialog on the stack, style it, hand it to run_modal and read the answer
 * before it is destroyed. Two things outlast a call: the installed hook and the tick pictures
 * already written to disk. Colours are fixed into a sheet when it is built, so a palette change
 * reaches an open dialog only when it is styled again.
 */
#include "quillmoor/ui/kit/dialog_style.h"

#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QPainter>
#include <QPolygonF>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace quillmoor::ui
{

namespace
{

// Returned by reference, because set_modal_hook swaps the stored value in place. An empty hook,
// the initial state, means plain exec().
ModalHook& modal_hook()
{
    static ModalHook hook;
    return hook;
}

// The shared end of the three pickers, which set mode, options and filter first. Cancelling, an
// empty selection and an empty first path all give nullopt, so a returned path is never empty.
std::optional<QString> run_file_dialog(QFileDialog& dialog)
{
    style_dialog(&dialog);
    if (run_modal(dialog) != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first();
}

// Overrides one style hint and the two spin-box arrows; everything else goes on to the wrapped
// base style.
class SpinArrowStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    // The platform's fallback icons (a green tick on OK) clash with the gold default button.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_IndicatorSpinUp && element != PE_IndicatorSpinDown) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // With the centre at (10, 10), the up arrow has rise -1.75: its base runs from (6.5,
        // 11.75) to (13.5, 11.75) and its tip is at (10, 8.25). The down arrow flips the sign, so
        // the base lies at 8.25 and the tip at 11.75.
        const QPointF c = QRectF(option->rect).center();
        const qreal half = 3.5;
        const qreal rise = element == PE_IndicatorSpinUp ? -half / 2 : half / 2;
        const QPolygonF arrow{QPointF(c.x() - half, c.y() - rise), QPointF(c.x() + half, c.y() - rise),
                              QPointF(c.x(), c.y() + rise)};
        QColor colour = option->palette.color(QPalette::Text);
        if (!(option->state & State_Enabled)) colour.setAlphaF(0.35);
        // The painter is the caller's and goes on being used, so the pen, brush and antialiasing
        // set here must be undone.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawPolygon(arrow);
        painter->restore();
    }
};

// The tick of a checked box in `colour`, drawn once per colour into a file the style sheets can
// name (at twice the size too, for scaled screens); empty when no such file can be made.
QString tick_image(const QColor& colour)
{
    // Style sheets name these files by path and the toolkit loads them later, so the folder has to
    // outlive the call that made it.
    static QTemporaryDir dir; // removed when the program ends
    static QHash<QRgb, QString> made;
    if (const auto it = made.constFind(colour.rgba()); it != made.constEnd())
        return *it;
    // A failure is not stored in the table, so the next call for the colour tests again.
    if (!dir.isValid())
        return {};
    // Eight hex digits with leading zeros, alpha first: opaque 0x102030 gives "tick_ff102030". Two
    // colours that differ only in alpha get separate files.
    const QString base = dir.filePath(QStringLiteral("tick_%1").arg(colour.rgba(), 8, 16, QLatin1Char('0')));
    for (const int scale : {1, 2}) {
        // 13 matches the indicator size in checkbox_qss. The second pass makes a 26 x 26 image,
        // and the scaled painter lets both use the same coordinates.
        QImage image(13 * scale, 13 * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        QPen pen(colour, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const QPointF tick[] = {{3.2, 6.8}, {5.6, 9.2}, {10.0, 3.9}};
        p.drawPolyline(tick, 3);
        p.end();
        // Qt finds the "@2x" file by its name beside the plain one, so only the plain path is
        // returned. Both files must be saved before the colour is entered as made.
        if (!image.save(base + (scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png")), "PNG"))
            return {};
    }
    return *made.insert(colour.rgba(), base + QStringLiteral(".png"));
}

} // namespace

// If Fusion cannot be created the base is null, and QProxyStyle then falls back to the platform's
// style. The proxy takes ownership of the base; the caller receives the proxy itself and has to
// give it an owner.
QStyle* editor_style()
{
    QStyle* base = QStyleFactory::create(QStringLiteral("Fusion"));
    return new SpinArrowStyle(base);
}

// The five values go into one arg() call, which fills the places in a single pass, so a percent
// sign inside a value is not taken for another place. That form takes strings, hence the converted
// radius.
QString tooltip_qss()
{
    return QStringLiteral("QToolTip { color: %1; background: %2; border: 1px solid %3; border-radius: %4px;"
                          " padding: 5px 8px; font-family: %5; font-size: 12px; font-weight: 400;"
                          " font-style: normal; text-decoration: none; }")
        .arg(tok(Tok::TEXT), tok(Tok::SURFACE), hairline(0.22), QString::number(RADIUS_BADGE),
             QLatin1String(UI_FAMILY));
}

// The inner rules carry the QMessageBox prefix, so they can sit inside dialog_qss without touching
// the labels and buttons of other dialogs. The default rule follows the hover rule with equal
// weight, so the default button stays gold under the pointer.
QString message_box_qss()
{
    return QStringLiteral("QMessageBox { background: %1; }"
                          " QMessageBox QLabel { color: %2; background: transparent; }"
                          " QMessageBox QPushButton { background: transparent; color: %2;"
                          " border: 1px solid %3; border-radius: 6px; padding: 5px 14px; min-width: 72px; }"
                          " QMessageBox QPushButton:hover { background: %4; }"
                          " QMessageBox QPushButton:default { background: %5; color: %6; border: none; }")
        .arg(tok(Tok::APP_BG), tok(Tok::TEXT), hairline(0.22), hairline(0.08), tok(Tok::GOLD),
             tok(Tok::GOLD_ON));
}

// Works in two steps: the coloured marks first, then a tick rule if its picture could be made.
// Without the picture a checked box still shows its gold fill. Radio buttons are left out of the
// tick rule.
QString checkbox_qss()
{
    // Check boxes inside lists and trees get the same marks: the platform's dark-on-dark box was
    // nearly invisible in the dark theme.
    QString qss = QStringLiteral("QCheckBox, QRadioButton { color: %1; }"
                          " QCheckBox::indicator, QRadioButton::indicator, QAbstractItemView::indicator"
                          " { width: 13px; height: 13px; }"
                          " QRadioButton::indicator { border-radius: 7px; }"
                          " QCheckBox::indicator, QAbstractItemView::indicator { border-radius: 3px; }"
                          " QCheckBox::indicator:unchecked, QRadioButton::indicator:unchecked,"
                          " QAbstractItemView::indicator:unchecked"
                          " { border: 1px solid %2; background: %3; }"
                          // Filled in gold: a ring around a dark centre read as an empty box.
                          " QCheckBox::indicator:checked, QRadioButton::indicator:checked,"
                          " QAbstractItemView::indicator:checked"
                          " { border: 1px solid %4; background: %4; }"
                          " QCheckBox::indicator:unchecked:hover, QRadioButton::indicator:unchecked:hover,"
                          " QAbstractItemView::indicator:unchecked:hover"
                          " { border-color: %5; }")
                              .arg(tok(Tok::TEXT), hairline(0.55), tok(Tok::INPUT_BG), tok(Tok::GOLD), gold_border(0.7));
    // A filled square alone reads as a button or a bullet, not as "on": the box carries a tick.
    if (const QString tick = tick_image(QColor(tok(Tok::GOLD_ON))); !tick.isEmpty())
        qss += QStringLiteral(" QCheckBox::indicator:checked, QAbstractItemView::indicator:checked { image: url(%1); }")
                   .arg(tick);
    return qss;
}

QString combo_popup_qss()
{
    // A plain drop-down list: the menu-like pop-up framed its list in the toolkit's light
    // default, bars above and below it in the dark theme.
    return QStringLiteral("QComboBox { combobox-popup: 0; }");
}

// Order counts here: where two rules match with equal weight, the later one wins. A more specific
// selector wins wherever it stands.
QString dialog_qss()
{
    const QString text = tok(Tok::TEXT);
    const QString selection = gold_tint(0.5);
    const QString gold = tok(Tok::GOLD);
    QString qss;
    qss += QStringLiteral("QDialog { background: %1; }").arg(tok(Tok::APP_BG));
    qss += QStringLiteral(" QLabel, QGroupBox { color: %1; }").arg(text);
    // The first call for a tick colour also writes its pictures to disk.
    qss += QLatin1Char(' ') + checkbox_qss();
    qss += QStringLiteral(" QLineEdit, QAbstractSpinBox, QComboBox, QPlainTextEdit, QTextEdit"
                          " { background: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                          " padding: 4px 6px; selection-background-color: %4; selection-color: %5; }")
               .arg(tok(Tok::INPUT_BG), text, hairline(0.22), selection, gold);
    qss += QStringLiteral(" QLineEdit:focus, QAbstractSpinBox:focus, QComboBox:focus { border-color: %1; }")
               .arg(gold_border(0.6));
    // Two type names outweigh the single ones in the general view rule below, so a drop-down list
    // keeps the input background and not the inset one.
    qss += QStringLiteral(" QComboBox QAbstractItemView { background: %1; color: %2;"
                          " selection-background-color: %3; selection-color: %4; border: 1px solid %5; }")
               .arg(tok(Tok::INPUT_BG), text, selection, gold, hairline(0.22));
    qss += QLatin1Char(' ') + combo_popup_qss();
    qss += QStringLiteral(" QAbstractItemView, QTableView, QTreeView, QListView { background: %1; color: %2;"
                          " alternate-background-color: %3; selection-background-color: %4;"
                          " selection-color: %5; border: 1px solid %6; border-radius: 6px; }")
               .arg(tok(Tok::INSET), text, tok(Tok::ALT_ROW), selection, gold, hairline(0.12));
    qss += QStringLiteral(" QHeaderView::section { background: %1; color: %2; border: none;"
                          " border-bottom: 1px solid %3; padding: 5px 8px; font-weight: 600; }")
               .arg(tok(Tok::SURFACE), tok(Tok::TEXT_2), hairline(0.12));
    // The state rules weigh the same, so their order decides: disabled comes last and gives a
    // disabled default button its border and dim text back.
    qss += QStringLiteral(" QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                          " border-radius: 6px; padding: 5px 14px; }"
                          " QPushButton:hover { background: %3; }"
                          " QPushButton:default { background: %4; color: %5; border: none; }"
                          " QPushButton:disabled { color: %6; border: 1px solid %7; }")
               .arg(text, hairline(0.22), hairline(0.08), gold, tok(Tok::GOLD_ON), tok(Tok::TEXT_3),
                    hairline(0.1));
    qss += QLatin1Char(' ') + message_box_qss();
    // A tooltip takes its look from the sheet of the widget it belongs to, so the dialog's sheet
    // has to carry these rules as well.
    qss += QLatin1Char(' ') + tooltip_qss();
    return qss;
}

// Null is handed back untouched. Rules of a caller's own must be added after this call, since it
// overwrites the earlier sheet.
QDialog* style_dialog(QDialog* dialog)
{
    if (dialog) dialog->setStyleSheet(dialog_qss() + QLatin1Char(' ') + scrollbar_qss());
    return dialog;
}

int run_modal(QDialog& dialog)
{
    // Counts as a nested loop until the return, so lifecycle.cpp puts off deleting retired widgets
    // that callers up the stack may still use. A hook may answer without starting an event loop,
    // and then the loop level alone would not show it.
    NestedLoopScope nested;
    if (const ModalHook& hook = modal_hook()) return hook(dialog);
    return dialog.exec();
}

// Handing back the old hook lets ScopedModalHook restore it, so nested scopes have to end in
// reverse order.
ModalHook set_modal_hook(ModalHook hook)
{
    return std::exchange(modal_hook(), std::move(hook));
}

QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    std::optional<QMessageBox::StandardButton> default_button)
{
    // Refusals come from the engine as clauses ("the save ... changed on disk"): a box's text is
    // a sentence.
    QString sentence = text;
    // Changes the first character only: "the save changed" becomes "The save changed". The empty
    // test comes first because front() needs a character to refer to.
    if (!sentence.isEmpty() && sentence.front().isLower())
        sentence.front() = sentence.front().toUpper();
    QMessageBox box(icon, title, sentence, buttons, parent);
    if (default_button) box.setDefaultButton(*default_button);
    box.setStyleSheet(dialog_qss());
    // For standard buttons exec() returns the value of the one pressed. The cast checks nothing,
    // so a hook must return such a value too and not a DialogCode.
    return static_cast<QMessageBox::StandardButton>(run_modal(box));
}

PromptResult prompt_text(QWidget* parent, const QString& title, const QString& label, const QString& current)
{
    QInputDialog dialog(parent);
    style_dialog(&dialog);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(current);
    // The flag separates cancelling, which gives ("", false), from accepting an empty line, which
    // gives ("", true).
    if (run_modal(dialog) != QDialog::Accepted) return {};
    return {dialog.textValue(), true};
}

std::optional<QString> choose_folder(QWidget* parent, const QString& title, const QString& start_dir)
{
    QFileDialog dialog(parent, title, start_dir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The game's folders sit in hidden ones on Linux (~/.local/share) and in Wine prefixes.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    return run_file_dialog(dialog);
}

std::optional<QString> choose_open_file(QWidget* parent, const QString& title, const QString& start_dir,
                                        const QString& filter)
{
    QFileDialog dialog(parent, title, start_dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return run_file_dialog(dialog);
}

// AnyFile allows a name that does not exist yet. In save mode the toolkit itself asks before
// accepting an existing file, a question that is skipped when a hook answers without running the
// dialog. Nothing is written here; the caller gets only the path.
std::optional<QString> choose_save_file(QWidget* parent, const QString& title, const QString& start_path,
                                        const QString& filter)
{
    QFileDialog dialog(parent, title, start_path, filter);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    return run_file_dialog(dialog);
}

} // namespace quillmoor::ui
