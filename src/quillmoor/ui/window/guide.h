#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace quillmoor::ui {

// The guide's HTML, its style block built from the active palette.
QString guide_html();

// The editor's built-in help: a modal, scrollable page built at each opening, so its colours
// follow the theme.
class EditorGuideDialog : public QDialog {
    Q_OBJECT
public:
    explicit EditorGuideDialog(QWidget* parent = nullptr);
    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};

} // namespace quillmoor::ui
