#pragma once

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QButtonGroup;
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

// A spin box that selects its whole text on the mouse release that follows gaining focus, so the
// first keystroke replaces the number.
class SelectAllSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit SelectAllSpinBox(QWidget* parent = nullptr);
    ~SelectAllSpinBox() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_select_on_release = false;
};

struct StepperSpec {
    int minimum = 0;
    int maximum = 99;
    int value = 0;
    QString tooltip;
    int width = 64;
    std::function<void(int)> on_commit;
};

// A number field between a minus and a plus cap. It commits (calls on_commit with the value) when
// the field finishes editing and when the pointer really leaves it, never on a cap click, because
// staging rebuilds the screen and would tear the control away from under the pointer.
class Stepper : public QWidget {
    Q_OBJECT
public:
    explicit Stepper(const StepperSpec& spec, QWidget* parent = nullptr);
    // The field finishes editing while it is torn down; that must not commit.
    ~Stepper() override;
    int value() const;
    SelectAllSpinBox* spin() const { return m_spin; }
    QPushButton* minus_cap() const { return m_minus; }
    QPushButton* plus_cap() const { return m_plus; }

protected:
    void leaveEvent(QEvent* event) override;

private:
    void commit();
    SelectAllSpinBox* m_spin = nullptr;
    QPushButton* m_minus = nullptr;
    QPushButton* m_plus = nullptr;
    std::function<void(int)> m_on_commit;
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
    QLabel* label() const { return m_label; }

private:
    void style_label(bool checked);
    QString m_key;
    QLabel* m_label = nullptr;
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
void apply_tree_palette(QAbstractItemView* tree);

} // namespace quillmoor::ui
