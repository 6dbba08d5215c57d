#pragma once

#include "quillmoor/save/save_game.h"
#include "quillmoor/ui/kit/tokens.h"

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include <memory>
#include <optional>

namespace quillmoor::ui {

// Rows are at least a thumbnail plus 16 pixels high.
inline constexpr int SAVE_ROW_MIN_H = SAVE_THUMB + 16;

// The colours and fonts save rows paint with, taken from the active palette once per list.
struct SaveRowLook;
std::shared_ptr<const SaveRowLook> save_row_look();

// One save of the sidebar: a checkable row with the screenshot chip, the name without its
// number and the location line. The row paints its chip and text itself: hundreds of rows of
// child labels under the window's stylesheet took most of a second to build and polish.
class SaveRow : public QPushButton {
    Q_OBJECT
public:
    explicit SaveRow(SaveGame save, std::shared_ptr<const SaveRowLook> look = nullptr, QWidget* parent = nullptr);
    ~SaveRow() override;
    const SaveGame& save() const { return m_save; }
    // Replaces the "SV" text with the picture.
    void set_thumbnail(const QPixmap& picture);
    bool has_thumbnail() const { return m_thumbnail.has_value(); }
    // "SV" until a picture arrives, then empty.
    QString chip_text() const;
    QRect chip_rect() const;
    QString name_text() const { return m_name; }
    // Adds the folder's number to the name, for a name another listed save shares.
    void show_number();
    // The name as painted at the row's width: a long name is cut before its number, never the
    // number itself.
    QString shown_name() const;
    QString meta_text() const { return m_meta; }
    // The colour the name is painted in: gold while checked.
    QColor name_colour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SaveGame m_save;
    std::shared_ptr<const SaveRowLook> m_look;
    QString m_name;
    // "  ·  000004" while the number is shown, else empty.
    QString m_number;
    QString m_meta;
    std::optional<QPixmap> m_thumbnail;
};
// The folder name without its number: the text after the first " - ", else the whole name.
QString save_base_name(const QString& folder_name);

} // namespace quillmoor::ui
