/*
 * Builds the interface's styled widgets: labels, buttons, a number stepper, keyed button rows,
 * navigation rows, panels and scroll areas. Factories read the palette tokens once, while the
 * widget is made, and bake them into its stylesheet, so a theme change needs new widgets. Number
 * entry runs in layers: WholeNumber does the arithmetic, SelectAllSpinBox turns typed text into a
 * value, and Stepper decides when a changed value is passed to the caller's callback. That
 * callback may tear down the widget that called it, which shapes the order of steps in the commit
 * path and the use of retire in clear_layout.
 */
#include "quillmoor/ui/kit/widgets.h"

#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"

#include <QScrollArea>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCursor>
#include <QFocusEvent>
#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmoor::ui {

namespace {

// A type-scale size in a form the style sheets take.
QString px(double size) { return font_px(size); }

QString or_default(const QString& colour, Tok fallback) { return colour.isEmpty() ? tok(fallback) : colour; }

// The declarations shared by the three full-size buttons.
QString full_button_base()
{
    // Bare declarations without a selector; each button puts them first in its rule, so that what
    // it adds after them wins.
    return QStringLiteral("font-family: %1; font-size: 13px; font-weight: 600; border-radius: %2px;"
                          " padding: 6px 14px;")
        .arg(QLatin1String(UI_FAMILY), QString::number(RADIUS_BUTTON));
}

QPushButton* kit_button(const QString& text, const QString& qss)
{
    // The text goes through literal, so an ampersand in a caption is shown and does not become a
    // shortcut mark.
    auto* b = new QPushButton(literal(text));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(qss);
    return b;
}

} // namespace

QString label_qss(const char* family, double size, const QString& colour)
{
    return QStringLiteral("font-family: %1; font-size: %2; color: %3; background: transparent;")
        .arg(QLatin1String(family), px(size), colour);
}

QString qss_selector(const QMetaObject& meta)
{
    // Style sheets write the scope operator as two hyphens: "quillmoor::ui::Panel" becomes
    // "quillmoor--ui--Panel".
    return QString::fromLatin1(meta.className()).replace(QLatin1Char(':'), QLatin1Char('-'));
}

QWidget* paints_own_background(QWidget* widget)
{
    // Without this attribute a plain QWidget subclass ignores the background and border its
    // stylesheet gives it.
    if (widget)
        widget->setAttribute(Qt::WA_StyledBackground, true);
    return widget;
}

// Replaces whatever sheet the widget had; use add_own_style to keep it. The class name is read
// from the object at run time, so a QLabel gets ".QLabel{...}", and the rule does not spread to
// children of other classes.
QWidget* own_style(QWidget* widget, const QString& declarations)
{
    if (!widget)
        return widget;
    paints_own_background(widget);
    // A class selector (leading full stop) matches the exact class only, so not the tooltip label.
    widget->setStyleSheet(QLatin1Char('.') + qss_selector(*widget->metaObject()) + QLatin1Char('{') +
                          declarations + QLatin1Char('}'));
    return widget;
}

QWidget* add_own_style(QWidget* widget, const QString& declarations)
{
    if (!widget)
        return widget;
    QString qss = widget->styleSheet();
    const QString trimmed = qss.trimmed();
    if (trimmed.endsWith(QLatin1Char('}'))) {
        // Inside the rule: appended after it they would be dropped with it.
        const qsizetype brace = qss.lastIndexOf(QLatin1Char('}'));
        // ".QLabel{color: red;}" with "padding: 2px;" added becomes ".QLabel{color: red; padding:
        // 2px;}". In a sheet of several rules the last one receives the addition.
        qss.insert(brace, QLatin1Char(' ') + declarations);
        widget->setStyleSheet(qss);
        return widget;
    }
    // The old sheet was empty or bare declarations, so old and new are wrapped together in one
    // class rule.
    return own_style(widget, qss + QLatin1Char(' ') + declarations);
}

void set_tooltip(QWidget* widget, const QString& text)
{
    if (!widget)
        return;
    // Blank text leaves an earlier tooltip standing; this cannot be used to clear one.
    const QString stripped = text.trimmed();
    if (!stripped.isEmpty())
        widget->setToolTip(stripped);
}

QString literal(const QString& text)
{
    QString out = text;
    // "Inventory & Equipment" becomes "Inventory && Equipment", which a button draws with a single
    // ampersand. Apply it once only, or the signs double again.
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

// ---- labels

QLabel* cap_label(const QString& text)
{
    auto* l = new QLabel(text.toUpper());
    own_style(l, QStringLiteral("font-family: %1; font-size: 11px; font-weight: 600; letter-spacing: 0.04em;"
                                " color: %2; background: transparent;")
                     .arg(QLatin1String(UI_FAMILY), tok(Tok::TEXT_2)));
    return l;
}

QLabel* heading(const QString& text, double size)
{
    auto* l = new QLabel(text);
    own_style(l, label_qss(DISPLAY_FAMILY, size, tok(Tok::TEXT_HEADING)) + QStringLiteral(" font-weight: 600;"));
    return l;
}

QLabel* body(const QString& text, const QString& colour, double size)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    // Height-for-width lets the layout ask how tall the wrapped text is at the width it gets, so
    // that its last lines are not cut.
    QSizePolicy policy = l->sizePolicy();
    policy.setHeightForWidth(true);
    l->setSizePolicy(policy);
    own_style(l, label_qss(UI_FAMILY, size, or_default(colour, Tok::TEXT)));
    return l;
}

ElidingLabel* eliding_body(const QString& text, const QString& colour, double size)
{
    auto* l = new ElidingLabel(text);
    own_style(l, label_qss(UI_FAMILY, size, or_default(colour, Tok::TEXT)));
    return l;
}

QLabel* mono(const QString& text, const QString& colour, double size)
{
    auto* l = new QLabel(text);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    own_style(l, label_qss(MONO_FAMILY, size, or_default(colour, Tok::TEXT_2)));
    return l;
}

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setMinimumWidth(0);
    // Ignored makes the layout disregard the text's width. Otherwise a long text would push its
    // container wider and never be elided.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    setText(text);
}

// Hides QLabel::setText, which is not virtual: a call through a QLabel pointer would leave m_full
// and the tooltip at the old text, and the next resize would bring that text back.
void ElidingLabel::setText(const QString& text)
{
    m_full = text;
    setToolTip(text);
    elide();
}

// Zero width lets the label shrink to nothing, while the height still keeps the line from being
// squeezed.
QSize ElidingLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide()
{
    // Starts from m_full and not from the text on show, so a label that grows wider gets its cut
    // letters back.
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width()));
    // Setting a QLabel's text asks for a new layout pass, so an unchanged text is not set again.
    if (shown != QLabel::text())
        QLabel::setText(shown);
}

// ---- buttons

QPushButton* gold_button(const QString& text)
{
    // Of rules that match equally well the last one wins, so :disabled stands after :hover and a
    // disabled button does not light up under the pointer.
    return kit_button(text, QStringLiteral("QPushButton { %1 border: none; background: %2; color: %3; }"
                                           " QPushButton:hover { background: %4; }"
                                           " QPushButton:disabled { background: %5; color: %6; }")
                                .arg(full_button_base(), tok(Tok::GOLD), tok(Tok::GOLD_ON),
                                     tok(Tok::GOLD_HOVER), tok(Tok::GOLD_OFF), tok(Tok::GOLD_OFF_ON)));
}

QPushButton* ghost_button(const QString& text)
{
    // The weight of 500 follows the 600 from full_button_base and overrides it.
    return kit_button(text, QStringLiteral("QPushButton { %1 font-weight: 500; border: 1px solid %2;"
                                           " background: transparent; color: %3; }"
                                           " QPushButton:hover { background: %4; }"
                                           " QPushButton:disabled { color: %5; border: 1px solid %6; }")
                                .arg(full_button_base(), hairline(0.16), tok(Tok::TEXT), hairline(0.06),
                                     tok(Tok::TEXT_3), hairline(0.08)));
}

QPushButton* pill_toggle(const QString& text)
{
    // :checked comes after :hover, so a chosen pill keeps its gold fill under the pointer.
    auto* b = kit_button(text, QStringLiteral("QPushButton { %1 border: 1px solid %2; background: transparent;"
                                              " color: %3; }"
                                              " QPushButton:hover { background: %4; }"
                                              " QPushButton:checked { border: 1px solid %5; background: %6;"
                                              " color: %7; }"
                                              " QPushButton:disabled { color: %8; border: 1px solid %9; }")
                                   .arg(full_button_base(), hairline(0.16), tok(Tok::TEXT), hairline(0.06),
                                        gold_border(0.5), gold_tint(0.2), tok(Tok::GOLD), tok(Tok::TEXT_3),
                                        hairline(0.08)));
    b->setCheckable(true);
    return b;
}

QPushButton* small_ghost(const QString& text)
{
    return kit_button(text, QStringLiteral("QPushButton { font-family: %1; font-size: 11px; font-weight: 600;"
                                           " border-radius: %2px; padding: 3px 9px; border: 1px solid %3;"
                                           " background: transparent; color: %4; }"
                                           " QPushButton:hover { color: %5; background: %6; }"
                                           " QPushButton:disabled { color: %7; border: 1px solid %8; }")
                                .arg(QLatin1String(UI_FAMILY), QString::number(RADIUS_CHIP), hairline(0.16),
                                     tok(Tok::TEXT_2), tok(Tok::TEXT), hairline(0.06), tok(Tok::TEXT_3),
                                     hairline(0.08)));
}

// ---- number entry

QString WholeNumber::text() const
{
    // Sign and magnitude are kept apart so that one type covers the negative signed numbers as
    // well as the full unsigned 64-bit range.
    return m_negative ? QStringLiteral("-") + QString::number(m_magnitude) : QString::number(m_magnitude);
}

std::optional<WholeNumber> WholeNumber::parse(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    // An empty text or a sign alone is not a number.
    if (i == t.size()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        // ASCII only: other scripts' digits are no number a save holds.
        if (c < u'0' || c > u'9') return std::nullopt;
        const std::uint64_t digit = c - u'0';
        // Tests for overflow before it can happen. With 1844674407370955161 read so far, a next
        // digit 5 gives exactly UINT64_MAX and passes, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (magnitude > (UINT64_MAX - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    WholeNumber n;
    n.m_magnitude = magnitude;
    // "-0" is stored as plain 0, so zero has one form and compares equal to itself.
    n.m_negative = negative && magnitude != 0;
    return n;
}

WholeNumber WholeNumber::clamped(const brinmarch::StorableRange& range) const
{
    const WholeNumber lo(range.min);
    // std::clamp needs its low end no higher than its high end; a reversed range therefore yields
    // its minimum for every value.
    const WholeNumber hi = std::max(WholeNumber(range.max), lo);
    return std::clamp(*this, lo, hi);
}

WholeNumber WholeNumber::stepped(std::int64_t steps, const brinmarch::StorableRange& range) const
{
    // Working on magnitudes avoids overflow of a signed sum. For 3 stepped by -5 the signs differ
    // and 5 is the larger, so the result takes the step's sign and the difference: -2.
    const WholeNumber by(steps);
    WholeNumber sum;
    if (m_negative == by.m_negative) {
        // Same sign: the magnitudes add, held at the largest one there is (the clamp follows).
        sum.m_negative = m_negative;
        sum.m_magnitude =
            m_magnitude > UINT64_MAX - by.m_magnitude ? UINT64_MAX : m_magnitude + by.m_magnitude;
    } else if (m_magnitude >= by.m_magnitude) {
        sum.m_negative = m_negative;
        sum.m_magnitude = m_magnitude - by.m_magnitude;
    } else {
        sum.m_negative = by.m_negative;
        sum.m_magnitude = by.m_magnitude - m_magnitude;
    }
    // -1 stepped by 1 leaves magnitude 0 with the old minus sign, which has to go to keep zero in
    // its one form.
    if (sum.m_magnitude == 0) sum.m_negative = false;
    return sum.clamped(range);
}

namespace
{
// What a typed text means inside the range: a number, clamped; digits past what 64 bits hold go
// to the nearest end as well. None for anything else.
std::optional<WholeNumber> typed_number(const QString& text, const brinmarch::StorableRange& range)
{
    if (const auto n = WholeNumber::parse(text)) return n->clamped(range);
    // Reached when parse has refused the text. If it is digits all the same, it was too large:
    // "99999999999999999999" in a range of 0 to 255 gives 255, and with a minus sign it gives 0.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch()) return std::nullopt;
    return (t.startsWith(QLatin1Char('-')) ? WholeNumber(range.min) : WholeNumber(range.max)).clamped(range);
}
} // namespace

SelectAllSpinBox::SelectAllSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    // Mouse events land on the inner line edit, not on the spin box.
    lineEdit()->installEventFilter(this);
    // Typing moves the value as soon as the text is a number in range, as a QSpinBox does, so a
    // commit on pointer-leave sees what was typed.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // A number outside the range is left for the end of editing: with a range of 10 to 255,
        // the "1" on the way to "12" does not touch m_value. The text is not rewritten here, as
        // that would move the caret under the typist.
        if (const auto typed = WholeNumber::parse(text); typed && typed->clamped(m_range) == *typed)
            m_value = *typed;
    });
    // Connected before any caller's slot, so theirs reads the settled value.
    connect(this, &QAbstractSpinBox::editingFinished, this, &SelectAllSpinBox::take_typed_text);
    show_value();
}

// The line edit is a child and is deleted by the base class, after this class's members are gone;
// its last events must not come through this filter.
SelectAllSpinBox::~SelectAllSpinBox() { lineEdit()->removeEventFilter(this); }

void SelectAllSpinBox::set_range(const brinmarch::StorableRange& range)
{
    m_range = range;
    // A reversed range collapses onto its lower end: 10 to 5 becomes 10 to 10.
    if (WholeNumber(m_range.max) < WholeNumber(m_range.min)) m_range.max = std::uint64_t(m_range.min);
    // This clamps the present value too, so a value meant to stay outside the range must be given
    // through set_stored_value after set_range.
    set_value(m_value);
}

void SelectAllSpinBox::set_value(WholeNumber value)
{
    m_value = value.clamped(m_range);
    show_value();
}

// Takes the value as it is, unclamped, so that showing a stored number does not alter it. It stays
// until a step or a newly typed number replaces it.
void SelectAllSpinBox::set_stored_value(WholeNumber value)
{
    m_value = value;
    show_value();
}

void SelectAllSpinBox::set_special_text(const QString& text)
{
    m_special = text;
    show_value();
}

void SelectAllSpinBox::show_value()
{
    // The special text stands in for the minimum only, and only when one was set.
    const QString text =
        !m_special.isEmpty() && m_value == WholeNumber(m_range.min) ? m_special : m_value.text();
    // Setting a line edit's text drops the caret position and the selection, so an equal text is
    // left alone.
    if (lineEdit()->text() != text) lineEdit()->setText(text);
}

// Settles the field when editing finishes and before a step. A text that is neither the special
// word nor a number leaves m_value alone, and show_value then puts the old number back.
void SelectAllSpinBox::take_typed_text()
{
    const QString text = lineEdit()->text();
    if (!m_special.isEmpty() && text.trimmed() == m_special) m_value = WholeNumber(m_range.min);
    // The shown number left as it was: a stored value outside the range stays.
    else if (text.trimmed() == m_value.text()) {
    } else if (const auto typed = typed_number(text, m_range)) m_value = *typed;
    show_value();
}

void SelectAllSpinBox::stepBy(int steps)
{
    // Steps count from what is typed, even if editing has not finished yet.
    take_typed_text();
    // From outside the range only a step towards it moves, and by no more than the step: a rank
    // of 11 over a cap of 5 goes to 10, not to 5.
    if ((steps > 0 && m_value >= WholeNumber(m_range.max)) || (steps < 0 && m_value <= WholeNumber(m_range.min)))
        return;
    // stepped clamps its result, and clamping to m_range would jump straight to the range's end.
    // `reach` is therefore stretched to the current value on the side where it lies outside: -3
    // under a minimum of 0, stepped by 1, is clamped to a range from -3 and gives -2.
    brinmarch::StorableRange reach = m_range;
    if (m_value > WholeNumber(m_range.max))
        reach.max = m_value.to_unsigned().value_or(UINT64_MAX);
    else if (m_value < WholeNumber(m_range.min))
        reach.min = m_value.to_signed().value_or(INT64_MIN);
    m_value = m_value.stepped(steps, reach);
    show_value();
}

// For a value outside the range only the direction back towards it is enabled: 11 over a maximum
// of 5 can go down but not up.
QAbstractSpinBox::StepEnabled SelectAllSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (m_value < WholeNumber(m_range.max)) enabled |= StepUpEnabled;
    if (m_value > WholeNumber(m_range.min)) enabled |= StepDownEnabled;
    return enabled;
}

// Invalid refuses the keystroke, Intermediate lets it stand but sends it through fixup when
// editing finishes, and Acceptable is taken as it is.
QValidator::State SelectAllSpinBox::validate(QString& input, int&) const
{
    const QString t = input.trimmed();
    // The special word, whole or on its way.
    if (!m_special.isEmpty() && t == m_special) return QValidator::Acceptable;
    if (!t.isEmpty() && m_special.startsWith(t)) return QValidator::Intermediate;
    if (t.isEmpty() || t == QLatin1String("+") || t == QLatin1String("-")) return QValidator::Intermediate;
    // Comes before the range test so that a stored value outside the range passes unchanged and is
    // not clamped merely because the field was visited.
    if (t == m_value.text()) return QValidator::Acceptable;
    if (!typed_number(t, m_range)) return QValidator::Invalid;
    // Out of range may still be on its way to a number in range; finishing clamps it.
    const auto exact = WholeNumber::parse(t);
    // With a range of 10 to 255, "1" and "300" are Intermediate, "12" is Acceptable, and a text
    // with letters was already refused above.
    return exact && exact->clamped(m_range) == *exact ? QValidator::Acceptable : QValidator::Intermediate;
}

// Makes an unfinished text acceptable: "300" in a range of 0 to 255 becomes "255", and an empty
// field goes back to the current value.
void SelectAllSpinBox::fixup(QString& input) const
{
    if (input.trimmed() == m_value.text())
        input = m_value.text();
    else
        input = typed_number(input, m_range).value_or(m_value).text();
}

// Only notes that everything should be selected. The mouse press that brings the focus also places
// the caret, which would undo a selection made now, so eventFilter makes it on release.
void SelectAllSpinBox::focusInEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Focus by Tab already selects everything.
    if (reason == Qt::MouseFocusReason || reason == Qt::OtherFocusReason)
        m_select_on_release = true;
}

void SelectAllSpinBox::focusOutEvent(QFocusEvent* event)
{
    // Cleared so that a request left over from this visit cannot act on a later click.
    m_select_on_release = false;
    QAbstractSpinBox::focusOutEvent(event);
}

bool SelectAllSpinBox::eventFilter(QObject* watched, QEvent* event)
{
    // Acts once for each time the focus arrives; further clicks in the field place the caret as
    // usual.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease && m_select_on_release) {
        m_select_on_release = false;
        // Let the line edit place the caret first, then select over it.
        static_cast<QObject*>(lineEdit())->event(event);
        selectAll();
        // The line edit has already been given the event by hand, and returning true keeps it from
        // getting the same release twice.
        return true;
    }
    return QAbstractSpinBox::eventFilter(watched, event);
}

std::optional<StepperSpec> stepper_spec_for(brinmarch::GffType type)
{
    const std::optional<brinmarch::StorableRange> range = brinmarch::storable_range(type);
    // A type without a storable range gets no spec, so callers must check before building a
    // stepper.
    if (!range) return std::nullopt;
    StepperSpec spec;
    spec.minimum = range->min;
    spec.maximum = range->max;
    return spec;
}

// The selectors go by the object names that the Stepper constructor sets, so the two must change
// together. A parent holding many steppers can carry this sheet once and set styled_by_parent on
// each spec.
QString stepper_qss()
{
    const QString radius = QString::number(RADIUS_CHIP);
    const QString cap_qss = QStringLiteral("background: transparent; border: none; color: %1; font-family: %2;"
                                           " font-size: 14px; font-weight: 600; padding: 0px 0px 1px 0px;")
                                .arg(tok(Tok::TEXT_2), QLatin1String(UI_FAMILY));
    return QStringLiteral("QFrame#stepperFrame { background: transparent; border: 1px solid %1; border-radius: %2px; }"
                          " QPushButton#stepperMinus { %3 border-top-left-radius: %2px; border-bottom-left-radius: %2px; }"
                          " QPushButton#stepperPlus { %3 border-top-right-radius: %2px; border-bottom-right-radius: %2px; }"
                          " QPushButton#stepperMinus:hover, QPushButton#stepperPlus:hover { color: %4; background: %5; }"
                          " QPushButton#stepperMinus:pressed, QPushButton#stepperPlus:pressed { background: %6; }"
                          " QAbstractSpinBox#stepperField { background: transparent; border: none; color: %4;"
                          " font-family: %7; font-size: 13px; font-weight: 600; padding: 0px; }")
        .arg(hairline(0.16), radius, cap_qss, tok(Tok::TEXT), hairline(0.06), hairline(0.1),
             QLatin1String(UI_FAMILY));
}

Stepper::Stepper(const StepperSpec& spec, QWidget* parent) : QWidget(parent), m_on_commit(spec.on_commit)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // One sheet over the frame, the caps and the field, rather than a sheet of each one's own.
    if (!spec.styled_by_parent)
        setStyleSheet(stepper_qss());
    auto* shell = new QFrame(this);
    shell->setObjectName(QStringLiteral("stepperFrame"));
    outer->addWidget(shell);
    auto* row = new QHBoxLayout(shell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto make_cap = [&](const QString& text, const QString& name) {
        auto* cap = new QPushButton(text, shell);
        cap->setObjectName(name);
        cap->setFixedSize(28, 26);
        cap->setCursor(Qt::PointingHandCursor);
        // Without focus of their own the caps are no Tab stops, and a click on one does not take
        // the focus from the field and thereby end its editing.
        cap->setFocusPolicy(Qt::NoFocus);
        // A cap held down sends a click every 60 ms after the first 300 ms, each one a step that
        // restarts m_settle.
        cap->setAutoRepeat(true);
        cap->setAutoRepeatDelay(300);
        cap->setAutoRepeatInterval(60);
        return cap;
    };
    m_minus = make_cap(QStringLiteral("\u2212"), QStringLiteral("stepperMinus"));
    m_plus = make_cap(QStringLiteral("+"), QStringLiteral("stepperPlus"));

    m_spin = new SelectAllSpinBox(shell);
    m_spin->setObjectName(QStringLiteral("stepperField"));
    m_spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_spin->setFrame(false);
    // The range goes in first: set_range clamps the value the field holds, which would spoil a
    // stored value set before it.
    m_spin->set_range({spec.minimum, spec.maximum});
    if (spec.keep_outside)
        m_spin->set_stored_value(spec.value);
    else
        m_spin->set_value(spec.value); // clamped into the range
    // Read back after any clamping, so the clamp does not count as an edit: a 300 shown as 255
    // starts with 255 as committed, and leaving the stepper untouched reports nothing.
    m_committed = m_spin->value();
    m_spin->setAlignment(Qt::AlignCenter);
    // Wide enough for either end of its range, so a DWORD's or a 64-bit number's digits are never
    // cut; the sheet's font is the one drawn, known once polished.
    m_spin->ensurePolished();
    const QFontMetrics digits(m_spin->font());
    // The current value is measured as well, since with keep_outside it can be longer than either
    // end of the range.
    const int widest = std::max({digits.horizontalAdvance(WholeNumber(m_spin->range().min).text()),
                                 digits.horizontalAdvance(WholeNumber(m_spin->range().max).text()),
                                 digits.horizontalAdvance(m_spin->value().text())});
    m_spin->setFixedSize(std::max(spec.width, widest + 8), 26);

    row->addWidget(m_minus);
    row->addWidget(m_spin);
    row->addWidget(m_plus);

    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(shell), static_cast<QWidget*>(m_spin),
                       static_cast<QWidget*>(m_spin->findChild<QLineEdit*>()), static_cast<QWidget*>(m_minus),
                       static_cast<QWidget*>(m_plus)})
        set_tooltip(w, spec.tooltip);

    // Gathers a run of clicks into one commit: every step restarts the timer, and only its timeout
    // calls settle_commit.
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(STEPPER_SETTLE_MS);
    connect(m_settle, &QTimer::timeout, this, &Stepper::settle_commit);
    connect(m_minus, &QPushButton::clicked, this, [this] {
        m_spin->stepBy(-1);
        m_settle->start();
    });
    connect(m_plus, &QPushButton::clicked, this, [this] {
        m_spin->stepBy(1);
        m_settle->start();
    });
    // Typed numbers do not wait for the timer. The field connected its own slot to this signal in
    // its constructor, and slots run in the order they were connected, so commit reads the settled
    // value.
    connect(m_spin, &QAbstractSpinBox::editingFinished, this, &Stepper::commit);
}

// The field is a child and goes after this destructor; if it loses the focus on its way out, its
// editingFinished must not reach commit on a half-destroyed stepper.
Stepper::~Stepper() { disconnect(m_spin, nullptr, this, nullptr); }

WholeNumber Stepper::value() const
{
    return m_spin->value();
}

// The pointer's leaving ends the edit at once, without waiting for the timer or for the field to
// lose the focus.
void Stepper::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Moving onto a child sends no leave of its own, but make sure the pointer is really out.
    if (!rect().contains(mapFromGlobal(QCursor::pos())))
        commit();
}

void Stepper::settle_commit()
{
    // A stepper torn down by a rebuild shows what was staged before it; it has nothing to add.
    if (is_retired(this)) return;
    commit();
}

void Stepper::settle_now()
{
    // Brings a pending step forward for a caller that cannot wait for the timer; with no step
    // pending it does nothing.
    if (m_settle->isActive()) settle_commit();
}

void Stepper::commit()
{
    // All ways to commit meet here, by timer, finished editing or pointer leaving. Stopping the
    // timer first keeps a pending timeout from following this commit.
    m_settle->stop();
    const WholeNumber v = value();
    if (!m_on_commit || v == m_committed) return;
    // Recorded before the callback runs, so a second commit set off from inside it finds nothing
    // new and does not report the value twice.
    m_committed = v;
    // The callback may stage an edit that retires this stepper: touch nothing after it.
    const auto callback = m_on_commit;
    // The lambda uses only the local copies of the callback and the value, so it does not depend
    // on the stepper's members while the caller's code runs.
    call_from_slot("stepper commit", [&] { callback(v); });
}

Stepper* stepper(const StepperSpec& spec) { return new Stepper(spec); }

// ---- composite controls

namespace {

// Fills `keys` in display order and checks the first button, so a control with at least one item
// has a value from the start. An empty list leaves nothing checked.
void add_keyed_buttons(QWidget* owner, QButtonGroup* group, QHBoxLayout* layout, const KeyedLabels& items,
                       QList<QPair<QAbstractButton*, QString>>& keys)
{
    for (const auto& [key, label] : items) {
        auto* b = new QPushButton(literal(label), owner);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        group->addButton(b);
        layout->addWidget(b);
        keys.append({b, key});
    }
    if (!keys.isEmpty())
        keys.first().first->setChecked(true);
}

QString key_of_checked(const QButtonGroup* group, const QList<QPair<QAbstractButton*, QString>>& keys)
{
    const QAbstractButton* checked = group->checkedButton();
    for (const auto& [button, key] : keys) {
        if (button == checked)
            return key;
    }
    // Nothing is checked, as in a control without items, and the key is then a null string.
    return {};
}

QAbstractButton* button_of(const QList<QPair<QAbstractButton*, QString>>& keys, const QString& key)
{
    // The first match wins, so of two items with the same key only the earlier can be found.
    for (const auto& [button, k] : keys) {
        if (k == key)
            return button;
    }
    return nullptr;
}

} // namespace

SegmentedControl::SegmentedControl(const KeyedLabels& options, QWidget* parent) : QWidget(parent)
{
    paints_own_background(this);
    const QString self = qss_selector<SegmentedControl>();
    // One sheet on the parent styles the buttons through a descendant selector, so the buttons
    // need no sheets of their own.
    setStyleSheet(QStringLiteral("%1 { border: 1px solid %2; border-radius: %3px; background: transparent; }"
                                 " %1 QPushButton { font-family: %4; font-size: 12px; font-weight: 600;"
                                 " border: none; border-radius: %5px; padding: 6px 14px; background: transparent;"
                                 " color: %6; }"
                                 " %1 QPushButton:checked { background: %7; color: %8; }")
                      .arg(self, hairline(0.16), QString::number(RADIUS_BUTTON), QLatin1String(UI_FAMILY),
                           QString::number(RADIUS_CHIP), tok(Tok::TEXT_2), gold_tint(0.25), tok(Tok::GOLD)));
    auto* layout = new QHBoxLayout(this);
    // One pixel on each side keeps the buttons off the control's border.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    add_keyed_buttons(this, m_group, layout, options, m_keys);
    // buttonClicked comes from clicks and not from setChecked, so set_value does not emit changed.
    // A click on the button already checked does emit it.
    connect(m_group, &QButtonGroup::buttonClicked, this, [this] { Q_EMIT changed(); });
}

QString SegmentedControl::value() const { return key_of_checked(m_group, m_keys); }

void SegmentedControl::set_value(const QString& key)
{
    // An unknown key leaves the present choice as it is.
    if (QAbstractButton* b = button_of(m_keys, key))
        b->setChecked(true);
}

QAbstractButton* SegmentedControl::button(const QString& key) const { return button_of(m_keys, key); }

TabStrip::TabStrip(const KeyedLabels& tabs, QWidget* parent) : QWidget(parent)
{
    paints_own_background(this);
    const QString self = qss_selector<TabStrip>();
    // Each tab has a 2px bottom border even when unchecked, only transparent, so checking it
    // changes the colour and not the height.
    setStyleSheet(QStringLiteral("%1 { border-bottom: 1px solid %2; }"
                                 " %1 QPushButton { font-family: %3; font-size: 13px; font-weight: 500;"
                                 " border: none; border-bottom: 2px solid transparent; background: transparent;"
                                 " color: %4; padding: 11px 16px; }"
                                 " %1 QPushButton:hover { color: %5; }"
                                 " %1 QPushButton:checked { border-bottom-color: %6; color: %6; font-weight: 600; }")
                      .arg(self, hairline(0.1), QLatin1String(UI_FAMILY), tok(Tok::TEXT_2), tok(Tok::TEXT),
                           tok(Tok::GOLD)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    add_keyed_buttons(this, m_group, layout, tabs, m_keys);
    // The stretch takes the spare width and keeps the tabs together at the left.
    layout->addStretch(1);
    connect(m_group, &QButtonGroup::buttonClicked, this, [this] { Q_EMIT changed(); });
}

QString TabStrip::value() const { return key_of_checked(m_group, m_keys); }

void TabStrip::set_value(const QString& key)
{
    if (QAbstractButton* b = button_of(m_keys, key))
        b->setChecked(true);
}

QAbstractButton* TabStrip::button(const QString& key) const { return button_of(m_keys, key); }

void TabStrip::set_dirty(const QString& key, bool dirty)
{
    QAbstractButton* b = button_of(m_keys, key);
    if (!b)
        return;
    static const QString MARK = QStringLiteral(" \u25CF");
    QString text = b->text();
    // An old mark comes off first, so setting the same state twice neither stacks marks nor
    // changes the label.
    if (text.endsWith(MARK))
        text.chop(MARK.size());
    if (dirty)
        text += MARK;
    b->setText(text);
    // The mark widens the label: measure it again, or the bolder checked label is clipped.
    if (m_widths_reserved)
        reserve_width(b);
}

void TabStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows change nothing; after the first one set_dirty measures again by itself. A mark
    // set before the first show is already in the text when it is measured here.
    if (m_widths_reserved)
        return;
    m_widths_reserved = true;
    // Measured now because the stylesheet font is applied only once the widget is polished; the
    // demi-bold advance keeps the bolder checked label from being clipped.
    for (const auto& [button, key] : m_keys)
        reserve_width(button);
}

void TabStrip::reserve_width(QAbstractButton* button)
{
    QFont font = button->font();
    font.setWeight(QFont::DemiBold);
    QString label = button->text();
    // The button draws a doubled ampersand as one sign, so it is measured as one.
    label.replace(QStringLiteral("&&"), QStringLiteral("&"));
    // The 32 is the sheet's 16px padding on the left and right: a label 50px wide gives a minimum
    // width of 82.
    button->setMinimumWidth(QFontMetrics(font).horizontalAdvance(label) + 32);
}

NavRow::NavRow(const QString& key, const QString& label, const QString& code, QWidget* parent)
    : QPushButton(parent), m_key(key), m_text(label)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // As tall as NAV_ROW_H where the sidebar has room; in a short window the rows give way, so
    // that the save list above them keeps its rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The least height is 28: the 24px chip with the 2px margins above and below it that the
    // layout sets.
    setMinimumHeight(NAV_ROW_MIN_H);
    // The button's own text stays empty because a child label draws it, so assistive tools need
    // the name set here.
    setAccessibleName(label);
    const QString self = qss_selector<NavRow>();
    setStyleSheet(QStringLiteral("%1 { text-align: left; padding: 0px; border-radius: %2px;"
                                 " border: 1px solid transparent; background: transparent; }"
                                 " %1:hover { background: %3; }"
                                 " %1:checked { border-color: %4; background: %5; }")
                      .arg(self, QString::number(RADIUS_ROW), hairline(0.05), gold_border(0.4), gold_tint(0.18)));
    auto* layout = new QHBoxLayout(this);
    // The chip is centred in the row's height; the margins leave it room at the least height too.
    layout->setContentsMargins(10, (NAV_ROW_MIN_H - NAV_CHIP) / 2, 10, (NAV_ROW_MIN_H - NAV_CHIP) / 2);
    layout->setSpacing(8);
    QLabel* chip = icon_chip(code);
    // A long section name ("Inventory & Equipment", bold once chosen) is elided, not cut; the
    // sidebar is wide enough for the longest one in bold.
    // Its text comes with its style: elided in the default font first, it was shaped twice.
    m_label = new ElidingLabel(QString(), this);
    setToolTip(label);
    m_dot = status_dot();
    m_dot->hide();
    // The children let mouse events through, so hover, click and tooltip belong to the row as a
    // whole. The label's own tooltip is thus out of reach, and the row carries the full text
    // instead.
    for (QWidget* w : {static_cast<QWidget*>(chip), static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_dot)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    layout->addWidget(chip);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_dot);
    style_label(false);
}

QSize NavRow::sizeHint() const
{
    const QSize own = QPushButton::sizeHint();
    // The button's own hint does not know the layout inside it, so the height is raised to at
    // least NAV_ROW_H, 40px. Under the Maximum policy this hint is also the tallest the row gets.
    return {own.width(), std::max(own.height(), NAV_ROW_H)};
}

void NavRow::set_dirty(bool dirty) { m_dot->setVisible(dirty); }

// isHidden reads the dot's own flag. isVisible would also be false while the row or its window is
// not shown, and a dirty row would then read as clean.
bool NavRow::is_dirty() const { return !m_dot->isHidden(); }

// The button's setChecked is not virtual, so call this through a NavRow for the label to follow
// the state.
void NavRow::setChecked(bool checked)
{
    QPushButton::setChecked(checked);
    style_label(checked);
}

void NavRow::style_label(bool checked)
{
    // Setting a stylesheet restyles the widget, so a call that changes nothing stops here.
    if (m_styled_checked == checked)
        return;
    m_styled_checked = checked;
    own_style(m_label, QStringLiteral("font-family: %1; font-size: 13px; font-weight: %2; color: %3;"
                                      " background: transparent;")
                           .arg(QLatin1String(UI_FAMILY), checked ? QStringLiteral("600") : QStringLiteral("500"),
                                tok(checked ? Tok::GOLD : Tok::TEXT_2)));
    // The weight changes the text's width: elide again in the new font.
    m_label->ensurePolished();
    // Set again from m_text, since the label elides whenever its text is set; the polish before it
    // has made the new font known.
    m_label->setText(m_text);
}

// A negative radius asks for the default RADIUS_PANEL, while 0 gives square corners.
Panel::Panel(QWidget* parent, int radius, int padding) : QFrame(parent)
{
    setStyleSheet(QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                      .arg(qss_selector<Panel>(), tok(Tok::INSET), hairline(0.06),
                           QString::number(radius < 0 ? RADIUS_PANEL : radius)));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(10);
}

WarningPanel* warning_panel(const QString& text)
{
    auto* panel = new WarningPanel;
    // The rule names the panel's class, so the border and fill do not repeat on the label inside.
    panel->setStyleSheet(QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: 9px; }")
                             .arg(qss_selector<WarningPanel>(), tok(Tok::DANGER_BG), tok(Tok::DANGER_BORDER)));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(body(text, tok(Tok::DANGER), 12));
    return panel;
}

// ---- small pieces

QFrame* hline()
{
    auto* f = new QFrame;
    // The line is the frame's background, one pixel high, and not a drawn frame shape.
    f->setFixedHeight(1);
    own_style(f, QStringLiteral("background: %1; border: none;").arg(hairline(0.08)));
    return f;
}

QFrame* vline()
{
    auto* f = new QFrame;
    f->setFixedWidth(1);
    own_style(f, QStringLiteral("background: %1; border: none;").arg(hairline(0.08)));
    return f;
}

QLabel* icon_chip(const QString& code, int size)
{
    // A negative size asks for the default NAV_CHIP; the side is fixed, so a long code does not
    // widen the chip.
    const int side = size < 0 ? NAV_CHIP : size;
    auto* l = new QLabel(code);
    l->setFixedSize(side, side);
    l->setAlignment(Qt::AlignCenter);
    own_style(l, QStringLiteral("background: %1; color: %2; border-radius: %3px; font-family: %4;"
                                " font-size: 10px; font-weight: 700;")
                     .arg(tok(Tok::ICON_CHIP), tok(Tok::GOLD), QString::number(RADIUS_CHIP),
                          QLatin1String(UI_FAMILY)));
    return l;
}

QLabel* status_dot(const QString& colour)
{
    auto* l = new QLabel;
    l->setFixedSize(STATUS_DOT, STATUS_DOT);
    // Half of STATUS_DOT as the radius, 3 of 6 pixels, makes the square a circle.
    own_style(l, QStringLiteral("background: %1; border-radius: %2px;")
                     .arg(or_default(colour, Tok::GOLD), QString::number(STATUS_DOT / 2)));
    return l;
}

QLabel* prc_badge()
{
    auto* l = new QLabel(QStringLiteral("PRC"));
    own_style(l, QStringLiteral("color: %1; border: 1px solid %2; border-radius: %3px; padding: 1px 4px;"
                                " font-family: %4; font-size: 9px; font-weight: 700; background: transparent;")
                     .arg(tok(Tok::PRC_AMBER), tok(Tok::PRC_BORDER), QString::number(RADIUS_BADGE),
                          QLatin1String(UI_FAMILY)));
    set_tooltip(l, QStringLiteral("PRC manages this from its own data and regenerates it on rest, level-up or "
                                  "area load \u2014 an edit here may not stick in-game."));
    return l;
}

// ---- scroll areas and trees

QString scrollbar_qss()
{
    // No tooltip rule here: repeated inside a scroll area it made tooltips transparent.
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 9px; margin: 0px; }"
               " QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 28px; }"
               " QScrollBar::handle:vertical:hover { background: %2; }"
               " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
               " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
               " QScrollBar:horizontal { background: transparent; height: 9px; margin: 0px; }"
               " QScrollBar::handle:horizontal { background: %1; border-radius: 4px; min-width: 28px; }"
               " QScrollBar::handle:horizontal:hover { background: %2; }"
               " QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }"
               " QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }")
        .arg(hairline(0.14), hairline(0.24));
}

QString scroll_area_qss(const QString& background)
{
    return QStringLiteral("QScrollArea { background: %1; border: none; } ").arg(background) + scrollbar_qss();
}

QScrollArea* plain_scroll_area()
{
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // The content is resized with the viewport. As the horizontal bar is off, content whose
    // minimum width exceeds the viewport is cut and offers no bar to reach the rest.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(scroll_area_qss());
    return area;
}

QWidget* transparent_widget()
{
    auto* w = new QWidget;
    own_style(w, QStringLiteral("background: transparent;"));
    return w;
}

void apply_tree_palette(QAbstractItemView* tree)
{
    if (!tree)
        return;
    // Works on a copy of the tree's palette, so roles other than these three keep their colours.
    // QColor reads the "#rrggbb" form only; a token written as rgba(...) would have to go through
    // css_colour.
    QPalette p = tree->palette();
    p.setColor(QPalette::Highlight, QColor(tok(Tok::TREE_HIGHLIGHT)));
    p.setColor(QPalette::HighlightedText, QColor(tok(Tok::GOLD)));
    p.setColor(QPalette::Base, QColor(tok(Tok::INSET)));
    tree->setPalette(p);
}

// ---- shared helpers

QLabel* text_label(const QString& text, const char* family, double size, const QString& colour, int weight)
{
    auto* l = new QLabel;
    // Set before the text, so a name holding something like a tag is shown letter for letter and
    // not taken as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QString qss = label_qss(family, size, colour);
    // A weight of 0 or less writes no declaration and leaves the weight to the font.
    if (weight > 0) qss += QStringLiteral(" font-weight: %1;").arg(weight);
    own_style(l, qss);
    return l;
}

QLabel* part_label(const QString& text, const char* property, const char* which)
{
    auto* l = new QLabel;
    // Plain text here as well, so markup in the text is shown as written.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return styled_part(l, property, which);
}

// Empties the layout but keeps it, ready to be filled again; `layout` must not be null. takeAt
// hands each item to the caller, so every branch has to delete what it took.
void clear_layout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The widget is retired and not deleted, because the rebuild may have been started by
            // a signal of that very widget. The layout item is only a wrapper and can go at once.
            retire(w);
            delete item;
        } else if (QLayout* nested = item->layout()) {
            clear_layout(nested);
            // A nested layout is its own layout item, so this one delete covers both; its widgets
            // were retired by the recursive call before it.
            delete nested;
        } else {
            delete item;
        }
    }
}

void log_failure(const char* where, const char* what, const std::exception& e)
{
    qWarning("%s: %s: %s", where, what, e.what());
}

} // namespace quillmoor::ui
