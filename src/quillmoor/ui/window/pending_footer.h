#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quillmoor {
class Ledger;
}

namespace quillmoor::ui {

class FooterSample;

// The width each footer sample is elided to.
inline constexpr int CHIP_WIDTH = 300;

// The strip under the screens while editing: the count of staged changes, the first few of them
// and the Review and Discard All buttons. It shows what it is handed; the window wires its buttons.
class PendingFooter : public QWidget {
    Q_OBJECT
public:
    explicit PendingFooter(QWidget* parent = nullptr);

    // The caption and the samples of these changes, in order; reads only the first few.
    void show_changes(const Ledger& changes);

    QLabel* caption() const { return m_footer_caption; }
    // The sample lines as shown (elided), in order.
    QList<QLabel*> samples() const { return m_samples; }
    QPushButton* review_button() const { return m_review; }
    QPushButton* discard_button() const { return m_discard; }

private:
    QLabel* m_footer_caption = nullptr;
    QHBoxLayout* m_samples_layout = nullptr;
    QList<QLabel*> m_samples;
    QStringList m_sample_texts; // what the samples show
    // Made once and kept, shown as needed.
    std::vector<FooterSample*> m_change_labels;
    FooterSample* m_rest_label = nullptr;
    QPushButton* m_review = nullptr;
    QPushButton* m_discard = nullptr;
};

} // namespace quillmoor::ui
