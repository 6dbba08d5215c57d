#pragma once

#include "brinmarch/formats/gff_types.h"

#include <QAbstractSpinBox>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QPushButton>
#include <QString>
#include <QValidator>
#include <QWidget>

#include <compare>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class QAbstractButton;
class QScrollArea;
class QTimer;
class QAbstractItemView;
class QButtonGroup;
class QLayout;
class QVBoxLayout;

// The editor's shared widget vocabulary: plain Qt widgets dressed by stylesheets built from the
// active palette when each widget is built. Kit classes keep Q_OBJECT so that their stylesheet
// selectors name exactly them (Qt writes "quillmoor::ui::NavRow" as "quillmoor--ui--NavRow").
namespace quillmoor::ui {

// The stylesheet selector of a class: its meta-object name with "::" written "--".
QString qss_selector(const QMetaObject& meta);
template <class T>
QString qss_selector()
{
    return qss_selector(T::staticMetaObject);
}

// Style scoping. Bare declarations always go through own_style, which scopes them to the widget's
// exact class so they never restyle its tooltip.
QWidget* paints_own_background(QWidget* widget);
QWidget* own_style(QWidget* widget, const QString& declarations);
QWidget* add_own_style(QWidget* widget, const QString& declarations);
template <class W>
W* own_style(W* widget, const QString& declarations)
{
    own_style(static_cast<QWidget*>(widget), declarations);
    return widget;
}
template <class W>
W* add_own_style(W* widget, const QString& declarations)
{
    add_own_style(static_cast<QWidget*>(widget), declarations);
    return widget;
}
// Sets the tooltip stripped of surrounding blanks; a blank text sets none (an empty tooltip
// would still pop up a blank box).
void set_tooltip(QWidget* widget, const QString& text);
// Doubles every ampersand so a label shows it instead of making a mnemonic.
QString literal(const QString& text);

// Labels, all on a transparent background. An empty colour means the documented default.
QLabel* cap_label(const QString& text);
QLabel* heading(const QString& text, double size = 16);
QLabel* body(const QString& text, const QString& colour = {}, double size = 12.5);
class ElidingLabel;

// The declarations of a label's text style, for sheets that style many labels at once.
QString label_qss(const char* family, double size, const QString& colour);
ElidingLabel* eliding_body(const QString& text, const QString& colour = {}, double size = 12.5);
QLabel* mono(const QString& text, const QString& colour = {}, double size = 11.5);

// A single-line label that never widens its layout: it shows its text elided to its width and
// always carries the full text as its tooltip.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(const QString& text = {}, QWidget* parent = nullptr);
    // Shadows QLabel::setText: keeps the full text and shows it elided.
    void setText(const QString& text);
    QString full_text() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString m_full;
};

// Buttons (pointing-hand cursor, label through literal()).
QPushButton* gold_button(const QString& text);
QPushButton* ghost_button(const QString& text);
QPushButton* pill_toggle(const QString& text);
QPushButton* small_ghost(const QString& text);

// A whole number of any GFF integer kind, INT64_MIN to UINT64_MAX: what a number editor holds.
// No one built-in type holds both ends, and a DWORD64 past INT64_MAX is a real value.
class WholeNumber
{
public:
    constexpr WholeNumber() = default;
    template <std::integral T>
    constexpr WholeNumber(T v)
        : m_negative(v < 0), m_magnitude(v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v))
    {
    }

    constexpr bool negative() const { return m_negative; }
    // The value when it fits the type.
    constexpr std::optional<std::int64_t> to_signed() const
    {
        if (!m_negative)
            return m_magnitude <= std::uint64_t(INT64_MAX)
                       ? std::optional<std::int64_t>(std::int64_t(m_magnitude))
                       : std::nullopt;
        return m_magnitude <= std::uint64_t(INT64_MAX) + 1
                   ? std::optional<std::int64_t>(std::int64_t(0 - m_magnitude))
                   : std::nullopt;
    }
    constexpr std::optional<std::uint64_t> to_unsigned() const
    {
        return m_negative ? std::nullopt : std::optional<std::uint64_t>(m_magnitude);
    }

    // Base-10 digits, with a leading minus when negative.
    QString text() const;
    // Base-10 ASCII digits with an optional sign, blanks around allowed; none for anything else or
    // a magnitude past UINT64_MAX.
    static std::optional<WholeNumber> parse(const QString& text);
    // The nearest value inside the range.
    WholeNumber clamped(const brinmarch::StorableRange& range) const;
    // Moved by `steps` and kept inside the range.
    WholeNumber stepped(std::int64_t steps, const brinmarch::StorableRange& range) const;

    friend constexpr bool operator==(const WholeNumber&, const WholeNumber&) = default;
    friend constexpr std::strong_ordering operator<=>(const WholeNumber& a, const WholeNumber& b)
    {
        if (a.m_negative != b.m_negative)
            return a.m_negative ? std::strong_ordering::less : std::strong_ordering::greater;
        return a.m_negative ? b.m_magnitude <=> a.m_magnitude : a.m_magnitude <=> b.m_magnitude;
    }

private:
    bool m_negative = false; // never for zero
    std::uint64_t m_magnitude = 0;
};

// A spin box over the whole 64-bit range of the GFF integer kinds. It selects its whole text on
// the mouse release that follows gaining focus, so the first keystroke replaces the number.
class SelectAllSpinBox : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit SelectAllSpinBox(QWidget* parent = nullptr);
    ~SelectAllSpinBox() override;

    // A maximum below the minimum reads as the minimum.
    void set_range(const brinmarch::StorableRange& range);
    const brinmarch::StorableRange& range() const { return m_range; }
    WholeNumber value() const { return m_value; }
    // Clamped into the range.
    void set_value(WholeNumber value);
    // Shows a value that may lie outside the range as it is. It stays so until the player types
    // another number, which lands inside the range, or steps: each step moves one towards the
    // range; stepping further out does nothing.
    void set_stored_value(WholeNumber value);
    // A word shown in place of the minimum ("Unlimited"); typing it back sets the minimum.
    void set_special_text(const QString& text);
    QString special_text() const { return m_special; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

protected:
    StepEnabled stepEnabled() const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes what was typed: a number is clamped into the range, anything else shows the value again.
    void take_typed_text();
    void show_value();
    brinmarch::StorableRange m_range{0, 99};
    WholeNumber m_value;
    QString m_special;
    bool m_select_on_release = false;
};

struct StepperSpec {
    std::int64_t minimum = 0;
    std::uint64_t maximum = 99;
    WholeNumber value;
    QString tooltip;
    int width = 64;
    std::function<void(WholeNumber)> on_commit;
    // Show a value outside the range as it is (a stored rank above the rule cap) rather than
    // clamped; it commits only once the player moves it.
    bool keep_outside = false;
    // Its parent's sheet carries stepper_qss(), so the stepper needs no sheet of its own: a list of
    // dozens of steppers then parses and matches one sheet instead of one each.
    bool styled_by_parent = false;
};
// The rules that style a stepper, for a sheet over many of them.
QString stepper_qss();
// A spec bounded by what a field of that GFF kind can store; none for the kinds that are not
// whole numbers.
std::optional<StepperSpec> stepper_spec_for(brinmarch::GffType type);

// How long a stepper waits after its last cap click before it commits by itself.
inline constexpr int STEPPER_SETTLE_MS = 500;

// A number field between a minus and a plus cap. It commits (calls on_commit with the value) when
// the field finishes editing, when the pointer really leaves it and STEPPER_SETTLE_MS after the
// last cap click, whichever comes first, and only when the value differs from the one last
// committed (or built with): staging rebuilds the screen, so a commit of nothing would tear the
// control away for no change. A cap click itself never commits, so a run of clicks is one edit.
class Stepper : public QWidget {
    Q_OBJECT
public:
    explicit Stepper(const StepperSpec& spec, QWidget* parent = nullptr);
    // The field finishes editing while it is torn down; that must not commit.
    ~Stepper() override;
    WholeNumber value() const;
    SelectAllSpinBox* spin() const { return m_spin; }
    QPushButton* minus_cap() const { return m_minus; }
    QPushButton* plus_cap() const { return m_plus; }
    // Stages clicks still waiting for their pause, so that what reads the staged state sees them.
    void settle_now();

protected:
    void leaveEvent(QEvent* event) override;

private:
    void commit();
    void settle_commit();
    SelectAllSpinBox* m_spin = nullptr;
    QPushButton* m_minus = nullptr;
    QPushButton* m_plus = nullptr;
    QTimer* m_settle = nullptr;
    std::function<void(WholeNumber)> m_on_commit;
    WholeNumber m_committed;
};
Stepper* stepper(const StepperSpec& spec);

using KeyedLabels = QList<QPair<QString, QString>>;

// An exclusive choice shown as adjoining buttons (Strict/Free, Dark/Light).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const KeyedLabels& options, QWidget* parent = nullptr);
    QString value() const;
    // Checks the segment of that key; an unknown key changes nothing. Emits no changed().
    void set_value(const QString& key);
    QAbstractButton* button(const QString& key) const;

Q_SIGNALS:
    // Only on a user's click; listeners read value().
    void changed();

private:
    QButtonGroup* m_group = nullptr;
    QList<QPair<QAbstractButton*, QString>> m_keys;
};

// A screen's row of tabs with a gold underline on the active one.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(const KeyedLabels& tabs, QWidget* parent = nullptr);
    QString value() const;
    void set_value(const QString& key);
    // Takes a trailing " ●" off the tab's label, then appends it when dirty.
    void set_dirty(const QString& key, bool dirty);
    QAbstractButton* button(const QString& key) const;

Q_SIGNALS:
    void changed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reserve_width(QAbstractButton* button);
    QButtonGroup* m_group = nullptr;
    QList<QPair<QAbstractButton*, QString>> m_keys;
    bool m_widths_reserved = false;
};

// A checkable sidebar row: code chip, label, hidden status dot.
class NavRow : public QPushButton {
    Q_OBJECT
public:
    NavRow(const QString& key, const QString& label, const QString& code, QWidget* parent = nullptr);
    QString key() const { return m_key; }
    void set_dirty(bool dirty);
    bool is_dirty() const;
    // Shadows QAbstractButton::setChecked: checks and restyles the label. A click's own toggle does
    // not restyle, so the owner calls this on every row whenever the selection changes.
    void setChecked(bool checked);
    ElidingLabel* label() const { return m_label; }
    QSize sizeHint() const override;

private:
    void style_label(bool checked);
    QString m_key;
    QString m_text;
    ElidingLabel* m_label = nullptr;
    // The state the label is styled for: restyling costs a polish and an elide.
    std::optional<bool> m_styled_checked;
    QLabel* m_dot = nullptr;
};

// An inset block with a vertical content layout.
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr, int radius = -1, int padding = 14);
    QVBoxLayout* body_layout() const { return m_layout; }

private:
    QVBoxLayout* m_layout = nullptr;
};

// A named class so that its selector does not reach the labels inside it.
class WarningPanel : public QFrame {
    Q_OBJECT
public:
    explicit WarningPanel(QWidget* parent = nullptr) : QFrame(parent) {}
};
WarningPanel* warning_panel(const QString& text);

// Small pieces.
QFrame* hline();
QFrame* vline();
QLabel* icon_chip(const QString& code, int size = -1);
QLabel* status_dot(const QString& colour = {});
QLabel* prc_badge();

// Scroll areas and trees.
QString scrollbar_qss();
QString scroll_area_qss(const QString& background = QStringLiteral("transparent"));
// A frameless scroll area in the kit's style that fits its content's width and scrolls down.
QScrollArea* plain_scroll_area();
// An empty widget that lets what lies behind it show, for scroll and panel content.
QWidget* transparent_widget();
void apply_tree_palette(QAbstractItemView* tree);

// A plain-text label in one family, size and colour; weight 0 keeps the family's normal weight.
QLabel* text_label(const QString& text, const char* family, double size, const QString& colour, int weight = 0);
// Marks a widget with the part it plays under a sheet that styles many at once by `property`.
template <class W>
W* styled_part(W* widget, const char* property, const char* which)
{
    widget->setProperty(property, QString::fromLatin1(which));
    paints_own_background(widget);
    return widget;
}
// A plain-text label marked as such a part.
QLabel* part_label(const QString& text, const char* property, const char* which);
// Takes everything out of a layout: widgets are retired, nested layouts emptied the same way and
// dropped, spacers deleted.
void clear_layout(QLayout* layout);
// A failure a screen shows its fallback for, noted in the log.
void log_failure(const char* where, const char* what, const std::exception& e);

} // namespace quillmoor::ui
