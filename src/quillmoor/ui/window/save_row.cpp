/*
 * Builds and paints one checkable row of a save list. The constructor turns the save into a name
 * and a second line of text once, and painting only reads those strings, so a later change has to
 * go through show_number() or set_thumbnail(), which store the new state and ask for a repaint.
 * Colours and fonts come from a shared look that many rows can hold at once. shown_name() and
 * paintEvent() work out the text width separately from the same chip rectangle and margins, so the
 * two sums must stay equal.
 */
#include "quillmoor/save/save_names.h"
#include "quillmoor/ui/window/save_row.h"

#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace quillmoor::ui {

namespace {

// Used only where an undownloaded save carries no problem text of its own.
const QString CLOUD_ROW_TIP = QStringLiteral(
    "This save is stored only in the cloud and is not downloaded to this device, so it cannot be opened yet. "
    "Make it available offline — e.g. in OneDrive, right-click the save folder and choose “Always keep on this "
    "device” — then reopen.");

// Font families arrive as one comma-separated list in stylesheet form, while QFont wants bare
// names. A list such as 'Some Sans', Other is split, trimmed and stripped of its quotes, and the
// order of preference is kept.
QFont ui_font(int pixel_size, QFont::Weight weight)
{
    QStringList families;
    for (const QString& family : QString::fromLatin1(UI_FAMILY).split(QLatin1Char(',')))
        families << family.trimmed().remove(QLatin1Char('\''));
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

} // namespace

// Only the first separator counts, so "000004 - Keep - North" gives "Keep - North".
QString save_base_name(const QString& folder_name)
{
    const qsizetype sep = folder_name.indexOf(SAVE_NAME_SEPARATOR);
    return sep < 0 ? folder_name : folder_name.mid(sep + SAVE_NAME_SEPARATOR.size());
}

struct SaveRowLook {
    QColor chip;
    QColor chip_text;
    QColor name;
    QColor name_checked;
    QColor meta;
    QColor meta_cloud;
    QFont chip_font;
    QFont name_font;
    QFont meta_font;
};

// Reads the palette at the moment of the call. A look already handed out is const and keeps its
// old colours, so a palette change needs a new look and rows built with it.
std::shared_ptr<const SaveRowLook> save_row_look()
{
    auto look = std::make_shared<SaveRowLook>();
    look->chip = QColor(tok(Tok::ICON_CHIP));
    look->chip_text = QColor(tok(Tok::TEXT_3));
    look->name = QColor(tok(Tok::TEXT));
    look->name_checked = QColor(tok(Tok::GOLD));
    look->meta = QColor(tok(Tok::TEXT_3));
    look->meta_cloud = QColor(tok(Tok::TEXT_2));
    look->chip_font = ui_font(9, QFont::Bold);
    look->name_font = ui_font(12, QFont::DemiBold);
    look->meta_font = ui_font(11, QFont::Normal); // 10.5 px, rounded to whole pixels
    return look;
}

// The body reads m_save because the parameter has already been moved from. A row given no look
// makes its own, which costs a fresh set of fonts and colours for that row.
SaveRow::SaveRow(SaveGame save, std::shared_ptr<const SaveRowLook> look, QWidget* parent)
    : QPushButton(parent), m_save(std::move(save)), m_look(look ? std::move(look) : save_row_look())
{
    // The list's one stylesheet draws every row's background and border by this name.
    setObjectName(QStringLiteral("save_row"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(SAVE_ROW_MIN_H);
    // As narrow as the list is: a row wider than it ran under the list's scroll bar.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    set_tooltip(this, m_save.sav_available ? m_save.folder
                                           : m_save.folder + QStringLiteral("\n\n") + m_save.problem.value_or(CLOUD_ROW_TIP));
    m_name = save_base_name(m_save.name());
    // The order of the tests matters: a problem hides the cloud text, and the location is shown
    // only for a save that has neither.
    m_meta = m_save.problem            ? QStringLiteral("Cannot be opened")
             : !m_save.sav_available ? QStringLiteral("In cloud — make available offline")
             : m_save.location.isEmpty() ? QStringLiteral("—")
                                         : m_save.location;
    // The text itself is painted; the accessible name still says which save this is.
    setAccessibleName(m_name);
}

SaveRow::~SaveRow() = default;

// The name is rebuilt from the folder name each time, so a second call does not add the number
// twice. Number 4 becomes "000004"; a folder without a number keeps its plain name.
void SaveRow::show_number()
{
    // The folder's number, so that a save and its restored copy can be told apart.
    if (const auto number = save_folder_number(m_save.name())) {
        m_number = QStringLiteral("  ·  %1").arg(*number, 6, 10, QLatin1Char('0'));
        m_name = save_base_name(m_save.name()) + m_number;
    }
    setAccessibleName(m_name);
    update();
}

void SaveRow::set_thumbnail(const QPixmap& picture)
{
    m_thumbnail = picture;
    update();
}

namespace {

// Where the name and location lines start and how wide they are.
int text_left(const QRect& chip) { return chip.right() + 1 + 9; }

} // namespace

QString SaveRow::shown_name() const
{
    // The chip ends at 8 + SAVE_THUMB and the text starts 9 pixels on, with 8 left free at the
    // right. A row of width W therefore leaves W - 25 - SAVE_THUMB, never below 0.
    const int width = std::max(0, this->width() - 8 - text_left(chip_rect()));
    const QFontMetrics metrics(m_look->name_font);
    // Cut in the middle: saves of one name differ at their ends ("… (edited)", the number).
    if (m_number.isEmpty() || metrics.horizontalAdvance(m_name) <= width)
        return metrics.elidedText(m_name, Qt::ElideMiddle, width);
    // show_number() puts m_number at the very end of m_name, so cutting off that many characters
    // gives back the base name. With 150 pixels and a number 60 wide, the base is elided to 90.
    const QString base = m_name.left(m_name.size() - m_number.size());
    const int room = std::max(0, width - metrics.horizontalAdvance(m_number));
    return metrics.elidedText(base, Qt::ElideMiddle, room) + m_number;
}

QString SaveRow::chip_text() const { return m_thumbnail ? QString() : QStringLiteral("SV"); }

// At the minimum row height, SAVE_THUMB + 16, this leaves 8 pixels above and below the chip.
QRect SaveRow::chip_rect() const { return {8, (height() - SAVE_THUMB) / 2, SAVE_THUMB, SAVE_THUMB}; }

QColor SaveRow::name_colour() const { return isChecked() ? m_look->name_checked : m_look->name; }

QSize SaveRow::sizeHint() const { return {SIDEBAR_W - 24, SAVE_ROW_MIN_H}; }

QSize SaveRow::minimumSizeHint() const { return {0, SAVE_ROW_MIN_H}; }

void SaveRow::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event); // background and border from the sheet; the button has no text
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect chip = chip_rect();
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(chip), RADIUS_CHIP, RADIUS_CHIP);
    p.fillPath(rounded, m_look->chip);
    if (m_thumbnail) {
        // The rounded clip is undone by restore(), otherwise it would also cut off the text drawn
        // below.
        p.save();
        p.setClipPath(rounded);
        // Measured in device-independent pixels, so a picture with a pixel ratio of 2 is not drawn
        // at double size. One smaller than the chip sits in its middle with the chip colour around
        // it.
        QRect at(QPoint(), m_thumbnail->deviceIndependentSize().toSize());
        at.moveCenter(chip.center());
        p.drawPixmap(at, *m_thumbnail);
        p.restore();
    } else {
        p.setFont(m_look->chip_font);
        p.setPen(m_look->chip_text);
        p.drawText(chip, Qt::AlignCenter, chip_text());
    }

    const int left = text_left(chip);
    const int width = std::max(0, this->width() - 8 - left);
    const QFontMetrics name_metrics(m_look->name_font);
    const QFontMetrics meta_metrics(m_look->meta_font);
    // Two lines with a 1 pixel gap are centred as one block: heights of 16 and 14 make 31, and in
    // a 57 pixel row the block starts at 13.
    const int block = name_metrics.height() + 1 + meta_metrics.height();
    const int top = (height() - block) / 2;
    p.setFont(m_look->name_font);
    p.setPen(name_colour());
    p.drawText(QRect(left, top, width, name_metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               shown_name());
    p.setFont(m_look->meta_font);
    p.setPen(m_save.sav_available ? m_look->meta : m_look->meta_cloud);
    p.drawText(QRect(left, top + name_metrics.height() + 1, width, meta_metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               meta_metrics.elidedText(m_meta, Qt::ElideRight, width));
}

} // namespace quillmoor::ui
