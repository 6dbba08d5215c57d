#include "quillmoor/ui/window/pending_footer.h"

#include "quillmoor/session/pending_change.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

namespace quillmoor::ui {

// A footer sample: its text cut to CHIP_WIDTH, and shorter still when the footer runs out of
// room, so that staged changes never widen the window. A `whole` sample (the short pointer to the
// rest) is never cut: the change samples give way to it.
class FooterSample : public QLabel {
public:
    explicit FooterSample(const QString& text, bool whole = false) : m_full(text), m_whole(whole)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setSizePolicy(whole ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    void set_full(const QString& text)
    {
        if (text == m_full) return;
        m_full = text;
        updateGeometry();
        elide_to(m_whole ? CHIP_WIDTH : std::min(isVisible() ? contentsRect().width() : CHIP_WIDTH, CHIP_WIDTH));
    }

    // Call once the style sheet is set: its font decides where the text is cut.
    void elide_to(int width)
    {
        // Measured as sizeHint() measures it: the toolkit's eliding cuts a text that just fits.
        const QString shown = fontMetrics().horizontalAdvance(m_full) <= width
                                  ? m_full
                                  : fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width));
        if (shown != text())
            setText(shown);
        setToolTip(shown != m_full ? m_full : QString());
    }

    QSize sizeHint() const override
    {
        const int text = std::min(fontMetrics().horizontalAdvance(m_full), CHIP_WIDTH);
        return {text + contentsMargins().left() + contentsMargins().right(), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override
    {
        if (m_whole) return sizeHint();
        return {fontMetrics().horizontalAdvance(QStringLiteral("\u25cf  \u2026")), QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        if (!m_whole) elide_to(std::min(contentsRect().width(), CHIP_WIDTH));
    }

private:
    QString m_full;
    bool m_whole = false;
};

PendingFooter::PendingFooter(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("footer"));
    own_style(this, QStringLiteral("background: %1; border-top: 1px solid %2;").arg(tok(Tok::SURFACE), hairline(0.1)));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(20, 10, 20, 10);
    h->setSpacing(16);
    m_footer_caption = cap_label(QStringLiteral("Pending changes (0)"));
    h->addWidget(m_footer_caption);
    m_samples_layout = new QHBoxLayout;
    m_samples_layout->setContentsMargins(0, 0, 0, 0);
    m_samples_layout->setSpacing(16);
    h->addLayout(m_samples_layout);
    h->addStretch(1);
    m_review = ghost_button(QStringLiteral("Review…"));
    m_review->setObjectName(QStringLiteral("review"));
    set_tooltip(m_review, QStringLiteral("Show or hide the list of staged changes"));
    m_review->setEnabled(false);
    h->addWidget(m_review);
    m_discard = ghost_button(QStringLiteral("Discard All"));
    m_discard->setObjectName(QStringLiteral("discard_all"));
    set_tooltip(m_discard, QStringLiteral("Drop every staged change"));
    m_discard->setEnabled(false);
    h->addWidget(m_discard);
    setVisible(false);
}

void PendingFooter::show_changes(const Ledger& changes)
{
    const int count = int(changes.size());
    m_footer_caption->setText(QStringLiteral("PENDING CHANGES (%1)").arg(count));

    // Only the first few rows are read, and the labels are made anew only when their texts
    // change: most presses change rows further down.
    QStringList lines;
    for (int i = 0; i < std::min(count, 3); ++i) {
        const PendingChange& change = changes[size_t(i)];
        QString line = QStringLiteral("●  %1: %2")
                           .arg(change.where.isEmpty() ? change.kind : change.where, change.summary);
        // One line: a multi-line value must not grow the footer.
        line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        lines << line;
    }
    if (count > 3)
        lines << QStringLiteral("+%1 more — see Review…").arg(count - 3);
    if (lines == m_sample_texts)
        return;
    m_sample_texts = lines;

    // The labels stay and take their new texts: taking a widget out of the window walks the
    // window's whole focus chain, which the open ledger makes thousands of buttons long.
    const int shown = std::min(count, 3);
    auto make = [&](bool rest) {
        auto* label = new FooterSample(QString(), rest);
        own_style(label, label_qss(UI_FAMILY, 12, tok(rest ? Tok::TEXT_3 : Tok::TEXT)));
        label->ensurePolished(); // the sheet's font decides where the text is cut
        return label;
    };
    while (int(m_change_labels.size()) < shown) {
        FooterSample* label = make(false);
        m_samples_layout->insertWidget(int(m_change_labels.size()), label);
        m_change_labels.push_back(label);
    }
    if (count > 3 && !m_rest_label) {
        m_rest_label = make(true);
        m_samples_layout->addWidget(m_rest_label);
    }
    m_samples.clear();
    for (int i = 0; i < int(m_change_labels.size()); ++i) {
        FooterSample* label = m_change_labels[size_t(i)];
        if (i < shown) {
            label->set_full(lines[i]);
            label->setVisible(true);
            m_samples << label;
        } else {
            label->setVisible(false);
        }
    }
    if (m_rest_label) {
        if (count > 3) {
            m_rest_label->set_full(lines.back());
            m_rest_label->setVisible(true);
            m_samples << m_rest_label;
        } else {
            m_rest_label->setVisible(false);
        }
    }
}

} // namespace quillmoor::ui
