/*
 * Tests the kit's widgets from the outside: their stylesheets, sizes, texts and signals, and above
 * all when a Stepper hands its number to on_commit. A value can change by cap click, by typing or
 * by set_value, but it is committed later, when the settle timer ends, the pointer really leaves
 * or the field finishes editing, and only if it differs from the last value settled. WholeNumber
 * lies beneath this and covers signed and unsigned 64-bit values without wrapping. Sheets take
 * their colours from the active theme when built, so the fixture restores dark.
 */
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include "quillmoor/ui/ui_test_support.h"

#include <QAbstractButton>
#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <ostream>

namespace quillmoor::ui
{
// The test framework finds this by argument-dependent lookup, so it must stand in WholeNumber's
// own namespace; failures then print the number.
void PrintTo(const WholeNumber& n, std::ostream* os)
{
    *os << n.text().toStdString();
}
} // namespace quillmoor::ui

using namespace quillmoor::ui;

namespace {

class Kit : public ::testing::Test {
protected:
    void TearDown() override { set_theme(QStringLiteral("dark")); }
};

// The stepper and the parts inside it that the pointer can meet. The frame and the line edit are
// looked up among the children and come back null if they aren't found.
QList<QWidget*> stepper_parts(Stepper& s)
{
    return {&s, s.findChild<QFrame*>(QStringLiteral("stepperFrame")), s.spin(), s.spin()->findChild<QLineEdit*>(),
            s.minus_cap(), s.plus_cap()};
}

} // namespace

TEST_F(Kit, OwnStyleScopesToTheExactClassAndAddOwnStyleStaysInside)
{
    QLabel label;
    own_style(&label, QStringLiteral("font-size: 11px;"));
    // The leading dot makes the selector match QLabel itself but not its subclasses, and the
    // braces keep the rule from reaching child widgets of other classes.
    EXPECT_EQ(label.styleSheet(), QStringLiteral(".QLabel{font-size: 11px;}"));
    EXPECT_TRUE(label.testAttribute(Qt::WA_StyledBackground));
    add_own_style(&label, QStringLiteral("font-weight: 600;"));
    const QString qss = label.styleSheet();
    EXPECT_EQ(qss.count(QLatin1Char('{')), 1);
    EXPECT_EQ(qss.count(QLatin1Char('}')), 1);
    // The addition has to go in before the closing brace; a declaration after it would stand
    // outside any rule.
    EXPECT_TRUE(qss.endsWith(QStringLiteral("font-weight: 600;}")));

    // A widget without a rule is styled afresh.
    QLabel bare;
    bare.setStyleSheet(QStringLiteral("color: red;"));
    add_own_style(&bare, QStringLiteral("font-weight: 600;"));
    // Bare declarations have no selector, so they are wrapped together with the addition in one
    // new rule.
    EXPECT_EQ(bare.styleSheet(), QStringLiteral(".QLabel{color: red; font-weight: 600;}"));

    // Namespaced kit classes get Qt's selector spelling.
    ElidingLabel eliding;
    own_style(&eliding, QStringLiteral("color: red;"));
    // Qt's sheet syntax uses the colon for pseudo-states, so a namespace's :: is written as -- in
    // a selector.
    EXPECT_EQ(eliding.styleSheet(), QStringLiteral(".quillmoor--ui--ElidingLabel{color: red;}"));
}

TEST_F(Kit, KitSelectorsReallyMatchTheirWidgets)
{
    // Paint a panel and an own-styled namespaced label and read back the fill.
    Panel panel;
    panel.resize(80, 40);
    const QImage panel_image = panel.grab().toImage();
    // The point (40, 20) is the middle of the 80 by 40 panel, clear of border and corners. A
    // selector that failed to match would leave another colour there.
    EXPECT_EQ(panel_image.pixelColor(40, 20), QColor(tok(Tok::INSET)));

    ElidingLabel label;
    label.resize(60, 20);
    own_style(&label, QStringLiteral("background: #123456;"));
    EXPECT_EQ(label.grab().toImage().pixelColor(30, 10), QColor(QStringLiteral("#123456")));
}

TEST_F(Kit, TooltipsAndLiterals)
{
    QWidget w;
    // Text of nothing but spaces counts as no tooltip, so no blank tip pops up.
    set_tooltip(&w, QStringLiteral("   "));
    EXPECT_TRUE(w.toolTip().isEmpty());
    set_tooltip(&w, QString());
    EXPECT_TRUE(w.toolTip().isEmpty());
    set_tooltip(&w, QStringLiteral("  Write these changes \n"));
    EXPECT_EQ(w.toolTip(), QStringLiteral("Write these changes"));

    // Qt reads a single & in a button's text as the mark of a shortcut letter and hides it;
    // doubled, it is shown as one &.
    EXPECT_EQ(literal(QStringLiteral("Abilities & Combat")), QStringLiteral("Abilities && Combat"));
    std::unique_ptr<QPushButton> b(ghost_button(QStringLiteral("Inventory & Equipment")));
    EXPECT_EQ(b->text(), QStringLiteral("Inventory && Equipment"));
    // No key may be bound by accident through an & that is part of the name.
    EXPECT_TRUE(b->shortcut().isEmpty());
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Kit, StylesheetsAreBuiltFromThePaletteActiveWhenBuilt)
{
    // Built under dark and kept across the switch below: it must hold on to its dark gold, so a
    // change of theme reaches existing widgets only if they are restyled or rebuilt.
    std::unique_ptr<QPushButton> dark(gold_button(QStringLiteral("Save as New…")));
    set_theme(QStringLiteral("light"));
    std::unique_ptr<QPushButton> light(gold_button(QStringLiteral("Save as New…")));
    EXPECT_TRUE(dark->styleSheet().contains(QStringLiteral("#deaf56")));
    EXPECT_FALSE(dark->styleSheet().contains(QStringLiteral("#8a5e12")));
    EXPECT_TRUE(light->styleSheet().contains(QStringLiteral("#8a5e12")));
    EXPECT_TRUE(light->styleSheet().contains(QStringLiteral("#fff6e4")));

    std::unique_ptr<Panel> panel(new Panel);
    EXPECT_TRUE(panel->styleSheet().contains(QStringLiteral("#ffffff")));
    EXPECT_TRUE(panel->styleSheet().contains(QStringLiteral("rgba(0, 0, 0, 0.06)")));
    std::unique_ptr<QLabel> badge(prc_badge());
    EXPECT_TRUE(badge->styleSheet().contains(QStringLiteral("#8a5a08")));
    EXPECT_TRUE(scrollbar_qss().contains(QStringLiteral("rgba(0, 0, 0, 0.14)")));
    // The scrollbar sheet must stay free of tooltip rules.
    EXPECT_FALSE(scrollbar_qss().contains(QStringLiteral("QToolTip")));
}

TEST_F(Kit, LabelsAndSmallPieces)
{
    std::unique_ptr<QLabel> cap(cap_label(QStringLiteral("Open saves")));
    EXPECT_EQ(cap->text(), QStringLiteral("OPEN SAVES"));
    // The capitals are made once, when the label is built; text set later is shown as given.
    cap->setText(QStringLiteral("x"));
    EXPECT_EQ(cap->text(), QStringLiteral("x"));

    std::unique_ptr<QLabel> b(body(QStringLiteral("text")));
    EXPECT_TRUE(b->wordWrap());
    EXPECT_TRUE(b->styleSheet().contains(tok(Tok::TEXT)));
    std::unique_ptr<QLabel> m(mono(QStringLiteral("/saves")));
    EXPECT_TRUE(m->styleSheet().contains(tok(Tok::TEXT_2)));
    EXPECT_TRUE(m->textInteractionFlags() & Qt::TextSelectableByMouse);

    std::unique_ptr<QLabel> chip(icon_chip(QStringLiteral("CH")));
    EXPECT_EQ(chip->size(), QSize(NAV_CHIP, NAV_CHIP));
    std::unique_ptr<QLabel> dot(status_dot());
    EXPECT_EQ(dot->size(), QSize(STATUS_DOT, STATUS_DOT));
    EXPECT_TRUE(dot->styleSheet().contains(tok(Tok::GOLD)));
    std::unique_ptr<QLabel> badge(prc_badge());
    EXPECT_EQ(badge->text(), QStringLiteral("PRC"));
    EXPECT_TRUE(badge->toolTip().startsWith(QStringLiteral("PRC manages this from its own data")));
    std::unique_ptr<QFrame> line(hline());
    EXPECT_EQ(line->maximumHeight(), 1);
    std::unique_ptr<WarningPanel> warn(warning_panel(QStringLiteral("Free mode")));
    // This selector has no leading dot, so it would match subclasses of the panel as well.
    EXPECT_TRUE(warn->styleSheet().startsWith(QStringLiteral("quillmoor--ui--WarningPanel {")));
    // findChild may give null, and the next line uses its result.
    ASSERT_NE(warn->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(warn->findChild<QLabel*>()->text(), QStringLiteral("Free mode"));
}

TEST_F(Kit, ElidingLabelKeepsItsFullTextAndNeverWidensTheLayout)
{
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    const QString long_text = QStringLiteral("000012 - A very long save name that goes on and on past any toolbar");
    ElidingLabel* label = eliding_body(long_text);
    layout->addWidget(label);
    host.resize(120, 30);
    host.show();
    ui_test::pump();
    EXPECT_LE(label->width(), 120);
    // A plain label would ask for the width of its whole text and force the window wider; this one
    // lets the host shrink to 40 pixels or less.
    EXPECT_LE(host.minimumSizeHint().width(), 40);
    EXPECT_EQ(label->full_text(), long_text);
    EXPECT_EQ(label->toolTip(), long_text);
    // text() holds the shortened form on screen, so code that needs the real name must ask
    // full_text().
    EXPECT_NE(label->text(), long_text);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));

    host.resize(2000, 30);
    ui_test::pump();
    // With room again the text must be worked out from the full name; shortening the already
    // shortened text could never bring it back.
    EXPECT_EQ(label->text(), long_text);
    EXPECT_EQ(label->toolTip(), long_text);
}

TEST_F(Kit, StepperClampsNudgesAndCommitsOnlyOnLeaveOrFinish)
{
    QList<std::int64_t> commits;
    StepperSpec spec;
    spec.maximum = 10;
    spec.value = 14;
    // to_signed gives an optional, and value() throws if the number doesn't fit a signed 64-bit
    // integer; the values here are small.
    spec.on_commit = [&](WholeNumber v) { commits << v.to_signed().value(); };
    Stepper s(spec);
    EXPECT_EQ(s.value(), 10); // nearest bound
    EXPECT_EQ(s.minus_cap()->text(), QStringLiteral("\u2212"));
    // A cap that took focus would end the edit in the number field, and that would commit in the
    // middle of a run of clicks.
    EXPECT_EQ(s.minus_cap()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(s.plus_cap()->autoRepeat());
    EXPECT_EQ(s.plus_cap()->autoRepeatDelay(), 300);
    EXPECT_EQ(s.plus_cap()->autoRepeatInterval(), 60);
    EXPECT_EQ(s.spin()->size(), QSize(64, 26));

    // Already at the maximum of 10, so the click changes nothing.
    s.plus_cap()->click();
    EXPECT_EQ(s.value(), 10);
    s.minus_cap()->click();
    s.minus_cap()->click();
    EXPECT_EQ(s.value(), 8);
    // Two clicks took the value from 10 to 8, but on_commit waits for the stepper to be left or
    // the edit to end.
    EXPECT_TRUE(commits.isEmpty());

    s.resize(140, 30);
    s.show();
    ui_test::pump();
    // Leave while the pointer is still over the stepper (onto a child): no commit.
    QCursor::setPos(s.mapToGlobal(s.rect().center()));
    // The bare event carries no position, so the test places the real cursor first and the stepper
    // must judge by where that is.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&s, &leave);
    EXPECT_TRUE(commits.isEmpty());
    // Really outside: one commit with the changed value.
    QCursor::setPos(s.mapToGlobal(QPoint(-300, -300)));
    QApplication::sendEvent(&s, &leave);
    EXPECT_EQ(commits, QList<std::int64_t>{8});
    // Nothing changed since: leaving or finishing again stages nothing.
    QApplication::sendEvent(&s, &leave);
    Q_EMIT s.spin()->editingFinished();
    // The stepper remembers 8 as settled, so neither a second leave nor a finished edit repeats
    // it.
    EXPECT_EQ(commits, QList<std::int64_t>{8});
    // Nudged away and back before leaving: still nothing to stage.
    s.plus_cap()->click();
    s.minus_cap()->click();
    QApplication::sendEvent(&s, &leave);
    // The value went from 8 to 9 and back; what counts is the difference from the last commit, not
    // whether a cap was clicked.
    EXPECT_EQ(commits, QList<std::int64_t>{8});
    // set_value changes the number without committing; the finished edit that follows stages the
    // 9.
    s.spin()->set_value(9);
    Q_EMIT s.spin()->editingFinished();
    EXPECT_EQ(commits, (QList<std::int64_t>{8, 9}));
}

TEST_F(Kit, StepperKeepingAStoredValueOutsideItsRangeShowsItUntilThePlayerMovesIt)
{
    struct Case {
        const char* what;
        std::int64_t stored;
        std::function<void(Stepper&)> act;
        // An empty optional means that on_commit must not be called.
        std::optional<std::int64_t> committed;
        // The value after the action, which may still lie outside the range.
        std::int64_t shown;
    };
    const auto finish = [](Stepper& s) { Q_EMIT s.spin()->editingFinished(); };
    // Gives back an action that types the text and ends the edit. It keeps just the pointer, which
    // is enough because the callers pass string literals.
    const auto type = [](const char* text) {
        return [text](Stepper& s) {
            QLineEdit* edit = s.spin()->findChild<QLineEdit*>();
            edit->setText(QString::fromLatin1(text));
            // setText doesn't emit textEdited, which Qt keeps for the user's own typing, so it is
            // sent by hand to count as typed.
            Q_EMIT edit->textEdited(edit->text());
            Q_EMIT s.spin()->editingFinished();
        };
    };
    // Takes a pointer to member so that the table can name either cap. The inner lambda copies
    // cap, because the parameter is gone by the time the action runs.
    const auto press = [&](QPushButton* (Stepper::*cap)() const) {
        return [&, cap](Stepper& s) {
            (s.*cap)()->click();
            finish(s);
        };
    };
    // The maximum is 8 in these cases. From 30 a minus click gives 29, one step and not a jump to
    // 8; a plus click would lead further out and is ignored; typing 31 is a real change and is
    // held to 8.
    const std::vector<Case> cases = {
        {"untouched", 30, finish, std::nullopt, 30},
        {"the same number typed again", 30, type("30"), std::nullopt, 30},
        {"another number out of range", 30, type("31"), 8, 8},
        {"a number in range", 30, type("3"), 3, 3},
        {"a step away from the range", 30, press(&Stepper::plus_cap), std::nullopt, 30},
        {"a step towards it moves one", 30, press(&Stepper::minus_cap), 29, 29},
        {"below the range, a step up moves one", -2, press(&Stepper::plus_cap), -1, -1},
        {"just past the cap, a step lands on it", 9, press(&Stepper::minus_cap), 8, 8},
        {"below the range, a step down", -2, press(&Stepper::minus_cap), std::nullopt, -2},
        {"inside the range, as always", 5, press(&Stepper::plus_cap), 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::int64_t> committed;
        StepperSpec spec;
        spec.maximum = 8;
        spec.value = c.stored;
        // Without this the stepper would clamp on construction, as the test above shows for 14
        // with a maximum of 10, and the stored number would be lost from view.
        spec.keep_outside = true;
        spec.on_commit = [&](WholeNumber v) { committed = v.to_signed(); };
        Stepper s(spec);
        // The stored number must be on show before anything is done to the stepper.
        EXPECT_EQ(s.spin()->findChild<QLineEdit*>()->text(), QString::number(c.stored));
        c.act(s);
        EXPECT_EQ(committed, c.committed);
        EXPECT_EQ(s.value(), WholeNumber(c.shown));
    }

    // Focus coming and going on a shown out-of-range value leaves it and commits nothing.
    std::optional<std::int64_t> committed;
    StepperSpec spec;
    spec.maximum = 8;
    spec.value = 30;
    spec.keep_outside = true;
    spec.on_commit = [&](WholeNumber v) { committed = v.to_signed(); };
    QWidget window;
    auto* s = new Stepper(spec, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    ASSERT_TRUE(ui_test::show_active(&window));
    s->spin()->setFocus();
    ui_test::pump();
    other->setFocus();
    ui_test::pump();
    // Losing focus ends the edit, yet with nothing typed the 30 must be neither clamped to 8 nor
    // staged.
    EXPECT_EQ(s->spin()->findChild<QLineEdit*>()->text(), QStringLiteral("30"));
    EXPECT_FALSE(committed);
}

TEST_F(Kit, StepperCommitsHalfASecondAfterItsLastCapClickOrOnLeaveWhicheverFirst)
{
    // The settle wait is read off the stepper's own timer rather than measured, so a test process
    // paused for a while at any point still sees the same commits.
    QList<std::int64_t> commits;
    StepperSpec spec;
    spec.value = 4;
    spec.on_commit = [&](WholeNumber v) { commits << v.to_signed().value(); };
    QWidget window;
    auto* s = new Stepper(spec, &window);
    window.show();
    // Finds the timer by type among the stepper's children, so a second QTimer there would make
    // this lookup ambiguous.
    auto* settle = s->findChild<QTimer*>();
    ASSERT_NE(settle, nullptr);
    EXPECT_TRUE(settle->isSingleShot());
    EXPECT_EQ(settle->interval(), STEPPER_SETTLE_MS);

    s->plus_cap()->click();
    EXPECT_TRUE(settle->isActive()) << "a cap click starts the wait";
    // Stopped by hand so that the next check can pass only if the second click starts the timer,
    // not because the first wait is still running.
    settle->stop();
    s->plus_cap()->click();
    EXPECT_TRUE(settle->isActive()) << "each click starts the wait again";
    EXPECT_TRUE(commits.isEmpty()) << "nothing is committed while the wait runs";
    ASSERT_TRUE(ui_test::pump_until([&] { return !commits.isEmpty(); }));
    // Two clicks took 4 to 6, and the intermediate 5 is not reported.
    EXPECT_EQ(commits, QList<std::int64_t>{6}) << "the run of clicks is one commit";
    EXPECT_FALSE(settle->isActive());

    // Leaving first commits at once, and the wait then has nothing left to commit.
    s->minus_cap()->click();
    QCursor::setPos(s->mapToGlobal(QPoint(-300, -300)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(s, &leave);
    // The minus click took 6 to 5, and the leave commits it without waiting for the timer.
    EXPECT_EQ(commits, (QList<std::int64_t>{6, 5}));
    EXPECT_FALSE(settle->isActive()) << "the leave's commit ends the wait";
    // Settling with nothing changed since the last commit must be harmless.
    s->settle_now();
    EXPECT_EQ(commits, (QList<std::int64_t>{6, 5}));

    // A stepper retired by a rebuild before its wait ends commits nothing.
    auto* body = new QWidget(&window);
    // The spec is reused, so this stepper starts at 4 and reports into the same list; the QPointer
    // tells when it is destroyed.
    QPointer<Stepper> gone = new Stepper(spec, body);
    gone->plus_cap()->click();
    // The container is retired, not the stepper itself, so the stepper must notice that what it
    // stands in has been dropped.
    retire(body);
    // The stepper still exists at this point with a pending 5, so this shows that the commit is
    // refused and not merely lost along with the object.
    gone->settle_now();
    EXPECT_EQ(commits, (QList<std::int64_t>{6, 5}));
    ASSERT_TRUE(ui_test::pump_until([&] { return gone.isNull(); })) << "a retired stepper is dropped, timer and all";
    EXPECT_EQ(commits, (QList<std::int64_t>{6, 5}));
}

TEST(WholeNumbers, ParseOrderStepAndClamp)
{
    using brinmarch::StorableRange;
    struct Parsed {
        const char* text;
        std::optional<WholeNumber> expected;
    };
    // Spaces around the number and a leading plus are accepted; spaces inside it, exponents and
    // digits outside ASCII are not. One past the largest unsigned 64-bit value is refused and
    // doesn't wrap to 0.
    const std::vector<Parsed> parsed = {
        {"0", WholeNumber(0)},
        {"  42 ", WholeNumber(42)},
        {"+7", WholeNumber(7)},
        {"-0", WholeNumber(0)},
        {"4294967295", WholeNumber(4294967295u)},
        {"18446744073709551615", WholeNumber(UINT64_MAX)},
        {"-9223372036854775808", WholeNumber(INT64_MIN)},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1e3", std::nullopt},
        {"12 3", std::nullopt},
        {"٣", std::nullopt}, // an Arabic-Indic three
    };
    for (const Parsed& p : parsed)
        EXPECT_EQ(WholeNumber::parse(QString::fromUtf8(p.text)), p.expected) << p.text;
    EXPECT_EQ(WholeNumber(INT64_MIN).text(), QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(WholeNumber(UINT64_MAX).text(), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(WholeNumber(-0).text(), QStringLiteral("0"));

    EXPECT_LT(WholeNumber(-5), WholeNumber(-4));
    EXPECT_LT(WholeNumber(INT64_MIN), WholeNumber(0));
    // The right side is one past the largest signed value; compared as signed integers it would
    // turn negative and the order would be reversed.
    EXPECT_LT(WholeNumber(INT64_MAX), WholeNumber(std::uint64_t(INT64_MAX) + 1));
    EXPECT_EQ(WholeNumber(INT64_MIN).to_signed(), INT64_MIN);
    // Each conversion comes back empty when the number doesn't fit, so a caller can't mistake a
    // wrapped value for the real one.
    EXPECT_FALSE(WholeNumber(UINT64_MAX).to_signed());
    EXPECT_FALSE(WholeNumber(-1).to_unsigned());

    // One call of stepped: a start, a signed distance, the range to stay in and the result.
    struct Step {
        WholeNumber from;
        std::int64_t by;
        StorableRange range;
        WholeNumber expected;
    };
    const StorableRange dword64{0, UINT64_MAX};
    const StorableRange int64{INT64_MIN, INT64_MAX};
    // Steps stop at the ends of the range where plain arithmetic would wrap: the largest unsigned
    // value plus 1 stays as it is and doesn't become 0. Going from 1 by -3 crosses zero to -2, and
    // a step of 0 does nothing but clamp.
    const std::vector<Step> steps = {
        {WholeNumber(1), -3, int64, WholeNumber(-2)},
        {WholeNumber(-2), 3, int64, WholeNumber(1)},
        {WholeNumber(UINT64_MAX), 1, dword64, WholeNumber(UINT64_MAX)},
        {WholeNumber(0), -1, dword64, WholeNumber(0)},
        {WholeNumber(INT64_MAX), 1, int64, WholeNumber(INT64_MAX)},
        {WholeNumber(INT64_MIN), -1, int64, WholeNumber(INT64_MIN)},
        {WholeNumber(-4), 4, int64, WholeNumber(0)},
        // A value outside the range lands on its nearest end.
        {WholeNumber(300), 0, StorableRange{0, 255}, WholeNumber(255)},
        // A range upside down holds only its minimum.
        {WholeNumber(5), 0, StorableRange{10, 3}, WholeNumber(10)},
    };
    for (const Step& c : steps)
        EXPECT_EQ(c.from.stepped(c.by, c.range), c.expected) << c.from.text().toStdString() << " by " << c.by;
}

TEST_F(Kit, StepperHoldsEveryGffIntegerKindToItsStorableEnds)
{
    using brinmarch::GffType;
    struct Case {
        GffType type;
        // The ends are kept as text because no single built-in 64-bit type holds both
        // -9223372036854775808 and 18446744073709551615.
        const char* min;
        const char* max;
    };
    const std::vector<Case> cases = {
        {GffType::Byte, "0", "255"},
        {GffType::Char, "-128", "127"},
        {GffType::Word, "0", "65535"},
        {GffType::Short, "-32768", "32767"},
        {GffType::Dword, "0", "4294967295"},
        {GffType::Int, "-2147483648", "2147483647"},
        {GffType::Dword64, "0", "18446744073709551615"},
        {GffType::Int64, "-9223372036854775808", "9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(brinmarch::gff_type_name(c.type));
        std::optional<StepperSpec> spec = stepper_spec_for(c.type);
        // The spec is an optional that is empty for kinds without a stepper, so it is checked
        // before it is dereferenced.
        ASSERT_TRUE(spec);
        QList<QString> commits;
        spec->on_commit = [&](WholeNumber v) { commits << v.text(); };
        Stepper s(*spec);
        const WholeNumber top = *WholeNumber::parse(QString::fromLatin1(c.max));
        const WholeNumber bottom = *WholeNumber::parse(QString::fromLatin1(c.min));

        // Both ends show whole.
        const QFontMetrics digits(s.spin()->font());
        // The field must be wide enough for its own kind: 3 digits for a Byte but 20 for a
        // Dword64.
        EXPECT_GE(s.spin()->width(), digits.horizontalAdvance(QString::fromLatin1(c.max)));
        EXPECT_GE(s.spin()->width(), digits.horizontalAdvance(QString::fromLatin1(c.min)));

        // Typed past the top: held at the top, and that is a change worth staging.
        s.spin()->findChild<QLineEdit*>()->setText(QString::fromLatin1(c.max) + QStringLiteral("9"));
        Q_EMIT s.spin()->editingFinished();
        // For a Byte the text is 2559 and is held at 255. For a Dword64 the extra digit no longer
        // fits 64 bits at all, and the result must still be the top, not a rejected edit.
        EXPECT_EQ(s.value(), top);
        EXPECT_EQ(s.spin()->text(), QString::fromLatin1(c.max));
        s.plus_cap()->click();
        EXPECT_EQ(s.value(), top);
        // The plus click at the top changed nothing, so the list still has one entry.
        EXPECT_EQ(commits, QList<QString>{QString::fromLatin1(c.max)});

        // Typed exactly the bottom.
        s.spin()->findChild<QLineEdit*>()->setText(QString::fromLatin1(c.min));
        Q_EMIT s.spin()->editingFinished();
        EXPECT_EQ(s.value(), bottom);
        s.minus_cap()->click();
        EXPECT_EQ(s.value(), bottom);
        // Both ends were reached by typing and committed once each, in that order.
        EXPECT_EQ(commits, (QList<QString>{QString::fromLatin1(c.max), QString::fromLatin1(c.min)}));

        // Not a number: the value stays and nothing is staged.
        s.spin()->findChild<QLineEdit*>()->setText(QStringLiteral("lots"));
        Q_EMIT s.spin()->editingFinished();
        EXPECT_EQ(s.value(), bottom);
        // The field goes back to the last good number, so the rejected word doesn't stay on
        // screen.
        EXPECT_EQ(s.spin()->text(), QString::fromLatin1(c.min));
        EXPECT_EQ(commits.size(), 2);
    }
    // Kinds that aren't whole numbers get no spec, so a caller must be ready for an empty result.
    for (GffType other : {GffType::Float, GffType::Double, GffType::CExoString, GffType::Struct})
        EXPECT_FALSE(stepper_spec_for(other)) << brinmarch::gff_type_name(other);
}

TEST_F(Kit, StepperTooltipReachesEveryPartOrNone)
{
    StepperSpec spec;
    spec.tooltip = QStringLiteral("Strength, 3 to 50");
    Stepper with(spec);
    for (QWidget* part : stepper_parts(with)) {
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->toolTip(), QStringLiteral("Strength, 3 to 50"));
    }
    // With a default spec no part may have a tooltip of its own.
    Stepper without({});
    for (QWidget* part : stepper_parts(without))
        EXPECT_TRUE(part->toolTip().isEmpty());
}

TEST_F(Kit, AStepperStyledByItsParentsSheetLooksAsOneWithItsOwn)
{
    for (const QString theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        SCOPED_TRACE(theme.toStdString());
        set_theme(theme);
        StepperSpec spec;
        spec.value = WholeNumber(17);
        QWidget own_box;
        auto* own = new Stepper(spec, &own_box);
        // Set after the first stepper was built, so that the two differ in this one setting.
        spec.styled_by_parent = true;
        QWidget list;
        // The sheet goes on the parent; a stepper built with styled_by_parent carries none, and
        // without this one it would be left unstyled.
        list.setStyleSheet(stepper_qss());
        auto* shared = new Stepper(spec, &list);
        EXPECT_TRUE(shared->styleSheet().isEmpty());
        EXPECT_EQ(shared->spin()->font(), own->spin()->font());
        EXPECT_EQ(shared->spin()->size(), own->spin()->size());
        // Both are brought to their natural size first, since images of different sizes could not
        // compare equal.
        own->adjustSize();
        shared->adjustSize();
        // Compares the images pixel by pixel, so a rule that reached only one of the two would
        // show up.
        EXPECT_EQ(shared->grab().toImage(), own->grab().toImage());
    }
}

TEST_F(Kit, FirstClickIntoTheNumberSelectsItSoTheKeyReplacesIt)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(other);
    Stepper* s = new Stepper(StepperSpec{});
    layout->addWidget(s);
    // A widget gets keyboard focus only in an active window, so the rest of the test depends on
    // this.
    ASSERT_TRUE(ui_test::show_active(&window));
    // Focus starts elsewhere, so that the click below is the one that brings it into the number.
    other->setFocus();
    ui_test::pump();
    QLineEdit* edit = s->spin()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);

    // A synthesized press is not spontaneous, so the toolkit would not move focus for it: do what
    // it does for a real press, then deliver the click.
    s->spin()->setFocus(Qt::MouseFocusReason);
    // The click lands near the left edge, where it would normally put the caret in front of the 0.
    ui_test::click(edit, QPoint(2, edit->height() / 2));
    ASSERT_TRUE(s->spin()->hasFocus());
    EXPECT_EQ(edit->selectedText(), QStringLiteral("0"));
    ui_test::key(QApplication::focusWidget(), Qt::Key_1, QStringLiteral("1"));
    // The 0 was selected, so the key replaces it; with just a caret in front of it the field would
    // read 10.
    EXPECT_EQ(s->spin()->text(), QStringLiteral("1"));
    EXPECT_EQ(s->value(), 1);

    // A second click in the focused field only places the caret.
    ui_test::click(edit, QPoint(2, edit->height() / 2));
    // Selecting again on a later click would make it impossible to correct a single digit with the
    // mouse.
    EXPECT_TRUE(edit->selectedText().isEmpty());
}

TEST_F(Kit, TypingAndLeavingTheFieldCommitsTheTypedNumberOnce)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(other);
    QList<QString> commits;
    std::optional<StepperSpec> spec = stepper_spec_for(brinmarch::GffType::Dword);
    ASSERT_TRUE(spec);
    // The starting value counts as settled, so only a number other than 12 is staged.
    spec->value = 12;
    spec->width = 120;
    spec->on_commit = [&](WholeNumber v) { commits << v.text(); };
    Stepper* s = new Stepper(*spec);
    layout->addWidget(s);
    ASSERT_TRUE(ui_test::show_active(&window));
    QLineEdit* edit = s->spin()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    s->spin()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(s->spin()->hasFocus());
    // Without this the digits would be added to the 12 already there.
    edit->selectAll();
    // Qt numbers its digit keys in sequence, so the distance from '0' picks the key; for '4' that
    // is Key_0 + 4.
    for (const char c : QByteArray("4294967295"))
        ui_test::key(edit, Qt::Key(Qt::Key_0 + (c - '0')), QString(QLatin1Char(c)));
    EXPECT_EQ(s->value(), WholeNumber(4294967295u)) << "the value follows the typing";
    // Ten key presses pass through numbers such as 4, 42 and 429, and none of them may be staged.
    EXPECT_TRUE(commits.isEmpty());

    other->setFocus(Qt::TabFocusReason);
    ui_test::pump();
    EXPECT_EQ(s->spin()->text(), QStringLiteral("4294967295"));
    // The whole number arrives once, though it is larger than a signed 32-bit integer can hold.
    EXPECT_EQ(commits, QList<QString>{QStringLiteral("4294967295")});
    // Back in and out again without typing: nothing more to stage.
    s->spin()->setFocus(Qt::TabFocusReason);
    other->setFocus(Qt::TabFocusReason);
    ui_test::pump();
    EXPECT_EQ(commits.size(), 1);
}

TEST_F(Kit, SegmentedControlReportsOnlyClicks)
{
    SegmentedControl seg({{QStringLiteral("strict"), QStringLiteral("Strict")},
                          {QStringLiteral("free"), QStringLiteral("Free")}});
    EXPECT_EQ(seg.value(), QStringLiteral("strict"));
    int changes = 0;
    QObject::connect(&seg, &SegmentedControl::changed, [&] { ++changes; });
    // An unknown key leaves the current choice alone, so the control can't end up without one.
    seg.set_value(QStringLiteral("nope"));
    EXPECT_EQ(seg.value(), QStringLiteral("strict"));
    seg.set_value(QStringLiteral("free"));
    EXPECT_EQ(seg.value(), QStringLiteral("free"));
    // set_value is silent, so an owner may bring the control up to date from inside its own
    // handler without setting off another change.
    EXPECT_EQ(changes, 0);
    seg.button(QStringLiteral("strict"))->click();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seg.value(), QStringLiteral("strict"));
}

TEST_F(Kit, TabStripDirtyMarkAndReservedWidths)
{
    TabStrip tabs({{QStringLiteral("abilities"), QStringLiteral("Abilities & Combat")},
                   {QStringLiteral("skills"), QStringLiteral("Skills")}});
    EXPECT_EQ(tabs.value(), QStringLiteral("abilities"));
    EXPECT_EQ(tabs.button(QStringLiteral("abilities"))->text(), QStringLiteral("Abilities && Combat"));
    tabs.set_dirty(QStringLiteral("skills"), true);
    // Marked twice on purpose: the text below must carry one dot, not two.
    tabs.set_dirty(QStringLiteral("skills"), true);
    EXPECT_EQ(tabs.button(QStringLiteral("skills"))->text(), QStringLiteral("Skills \u25CF"));
    tabs.set_dirty(QStringLiteral("skills"), false);
    EXPECT_EQ(tabs.button(QStringLiteral("skills"))->text(), QStringLiteral("Skills"));
    // A key that names no tab must be ignored.
    tabs.set_dirty(QStringLiteral("nope"), true);

    int changes = 0;
    QObject::connect(&tabs, &TabStrip::changed, [&] { ++changes; });
    tabs.set_value(QStringLiteral("skills"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(tabs.value(), QStringLiteral("skills"));

    // No width is reserved before the strip is shown, so a layout that needs these widths must
    // wait until then.
    EXPECT_EQ(tabs.button(QStringLiteral("skills"))->minimumWidth(), 0);
    tabs.show();
    ui_test::pump();
    QAbstractButton* skills = tabs.button(QStringLiteral("skills"));
    QFont bold = skills->font();
    bold.setWeight(QFont::DemiBold);
    // The width is measured in semi-bold even for a tab drawn lighter, so a tab whose text turns
    // bold has room without pushing its neighbours. The 32 comes on top of the text's own width.
    EXPECT_EQ(skills->minimumWidth(), QFontMetrics(bold).horizontalAdvance(QStringLiteral("Skills")) + 32);
}

TEST_F(Kit, NavRowRestylesOnlyThroughItsSetChecked)
{
    NavRow row(QStringLiteral("inventory"), QStringLiteral("Inventory & Equipment"), QStringLiteral("IN"));
    EXPECT_EQ(row.key(), QStringLiteral("inventory"));
    EXPECT_EQ(row.label()->full_text(), QStringLiteral("Inventory & Equipment"));
    // Its full height where there is room; it gives way in a short window, never below its chip.
    EXPECT_EQ(row.sizeHint().height(), NAV_CHIP + 16);
    EXPECT_EQ(row.minimumHeight(), NAV_CHIP + 4);
    const QMargins around = row.layout()->contentsMargins();
    // What is left of the smallest height after the margins must still hold the chip, so top and
    // bottom together may take at most 4 pixels.
    EXPECT_GE(row.minimumHeight() - around.top() - around.bottom(), NAV_CHIP);
    EXPECT_FALSE(row.is_dirty());
    row.set_dirty(true);
    EXPECT_TRUE(row.is_dirty());
    // Being dirty doesn't change the label's colour; an unchecked row keeps the secondary text
    // colour.
    EXPECT_TRUE(row.label()->styleSheet().contains(tok(Tok::TEXT_2)));
    row.setChecked(true);
    EXPECT_TRUE(row.isChecked());
    EXPECT_TRUE(row.label()->styleSheet().contains(tok(Tok::GOLD)));
    EXPECT_TRUE(row.label()->styleSheet().contains(QStringLiteral("font-weight: 600")));
    row.setChecked(false);
    EXPECT_TRUE(row.label()->styleSheet().contains(QStringLiteral("font-weight: 500")));
    // A click checks the row but leaves its style; the owner's setChecked of that same state
    // still restyles it.
    row.click();
    EXPECT_TRUE(row.isChecked());
    EXPECT_TRUE(row.label()->styleSheet().contains(QStringLiteral("font-weight: 500")));
    // The row is already checked here, so setChecked must not return early when the state is the
    // same, or a clicked row would keep its unchecked look.
    row.setChecked(true);
    EXPECT_TRUE(row.label()->styleSheet().contains(QStringLiteral("font-weight: 600")));
    EXPECT_EQ(row.label()->full_text(), QStringLiteral("Inventory & Equipment"));

    // Too narrow for the bold name: it is elided, not cut, and the row says it whole.
    row.setChecked(true);
    // Half the measured width of the name, so it can't fit whatever font is installed.
    row.label()->resize(row.label()->fontMetrics().horizontalAdvance(row.label()->full_text()) / 2, 20);
    EXPECT_TRUE(row.label()->text().endsWith(QChar(0x2026))) << row.label()->text().toStdString();
    // Since the label may be cut short, the row itself carries the full name as its tooltip.
    EXPECT_EQ(row.toolTip(), QStringLiteral("Inventory & Equipment"));
}

TEST_F(Kit, TreePalette)
{
    QTreeWidget tree;
    apply_tree_palette(&tree);
    EXPECT_EQ(tree.palette().color(QPalette::Highlight), QColor(tok(Tok::TREE_HIGHLIGHT)));
    EXPECT_EQ(tree.palette().color(QPalette::HighlightedText), QColor(tok(Tok::GOLD)));
    // Highlight, highlighted text and base come from the tokens through the tree's palette, so a
    // delegate that paints from the palette gets the theme's colours too.
    EXPECT_EQ(tree.palette().color(QPalette::Base), QColor(tok(Tok::INSET)));
}

TEST_F(Kit, DeletingAFocusedStepperCommitsNothing)
{
    int commits = 0;
    auto* window = new QWidget;
    auto* layout = new QHBoxLayout(window);
    StepperSpec spec;
    spec.on_commit = [&](WholeNumber) { ++commits; };
    auto* s = new Stepper(spec);
    layout->addWidget(s);
    ASSERT_TRUE(ui_test::show_active(window));
    s->spin()->setFocus(Qt::MouseFocusReason);
    // The test means something only if the field really holds the focus when the stepper is
    // deleted.
    ASSERT_TRUE(s->spin()->hasFocus());
    s->spin()->set_value(5); // a change that a commit would stage
    // Deleting the stepper itself (a screen dropping it): its field loses focus while it is torn
    // down, after the stepper's own part is gone, so that must not reach the callback.
    delete s;
    // The 5 was still pending, so a callback reached by the loss of focus would have counted one
    // commit here.
    EXPECT_EQ(commits, 0);
    delete window;
}

TEST_F(Kit, DestroyingTheWindowOfAFocusedStepperIsSafe)
{
    // Closing the window takes the focus away while the stepper's children are torn down; the
    // field's last editing-finished must not reach a stepper that is already half destroyed.
    // (Run under the sanitizers, this is where a stale connection shows.)
    int commits = 0;
    {
        // The inner block ends the window's life at its closing brace, and the stepper, a child
        // through the layout, goes with it.
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        StepperSpec spec;
        // commits is declared outside the block, so the reference still holds if the callback runs
        // while the window is being torn down.
        spec.on_commit = [&](WholeNumber) { ++commits; };
        auto* s = new Stepper(spec);
        layout->addWidget(s);
        ASSERT_TRUE(ui_test::show_active(&window));
        s->spin()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(s->spin()->hasFocus());
        s->spin()->set_value(5); // a change that a commit would stage
    }
    // Focus leaving with the window still whole is an ordinary commit.
    EXPECT_LE(commits, 1);
}
