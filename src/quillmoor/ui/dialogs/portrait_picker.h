#pragma once

#include "brinmarch/game_data/look_tables.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;

namespace brinmarch
{
class PortraitSource;
}

namespace quillmoor::ui
{

class SegmentedControl;

// The TGA bytes of a portrait at the grid size, or none. May throw; a throw counts as no picture.
using PortraitPictures = std::function<std::optional<QByteArray>(const QString& resref)>;
// The pictures of a portrait source at the grid size; a null source has none.
PortraitPictures portrait_pictures(std::shared_ptr<const brinmarch::PortraitSource> source);

// Chooses the character's portrait from a grid of thumbnails, by default only those that fit the
// character. The grid's first cells are built at once and the rest a slice per idle turn; the
// pictures are decoded afterwards, a few per idle turn, those on screen first, so neither opening
// nor "Show all" freezes the window.
class PortraitPickerDialog : public QDialog
{
    Q_OBJECT
public:
    using Entry = brinmarch::LookTables::PortraitEntry;

    static constexpr int PAGE = 60;
    static constexpr int FILL_PER_TICK = 12;
    static constexpr int THUMB_W = 64;
    static constexpr int THUMB_H = 100;
    static constexpr int COLUMNS = 7;
    // Cells built in one turn, whole rows: a long grid is built a band per turn, so that none
    // freezes the window.
    static constexpr int BAND_CELLS = 10 * COLUMNS;
    // The first band, built in the turn that asked for the grid: more rows than the view holds,
    // and the first page whole with the current portrait.
    static constexpr int FIRST_BAND_CELLS = 9 * COLUMNS;
    // A job among this many queued first is preferred when its picture is on screen.
    static constexpr int PREFERRED_WINDOW = 200;

    // "Fits this character" keeps the character's sex and, when `race` is given and some portrait
    // of that sex is of it, its race too (portraits.2da's Race column, racialtypes.2da rows).
    PortraitPickerDialog(std::vector<Entry> entries, PortraitPictures source, const QString& current = {},
                         bool female = false, std::optional<int> race = std::nullopt, QWidget* parent = nullptr);
    PortraitPickerDialog(std::vector<Entry> entries, std::shared_ptr<const brinmarch::PortraitSource> source,
                         const QString& current = {}, bool female = false, std::optional<int> race = std::nullopt,
                         QWidget* parent = nullptr);
    ~PortraitPickerDialog() override;

    // Read after acceptance: what to store in the character's Portrait field, or empty when
    // nothing is chosen. The current portrait comes back as the caller spelled it; a newly chosen
    // one as the game stores a portraits.2da portrait, "po_" and the base resref, so the game
    // finds it (a character's Portrait field carries the packed prefix; the table does not).
    QString selected_resref() const;
    // The chosen base resref as the table spells it (or the current portrait when no entry is it).
    QString chosen() const { return m_chosen; }

    // Makes a resref chosen as a left press on its cell does.
    void choose(const QString& resref);

    QLineEdit* filter_field() const { return m_filter; }
    SegmentedControl* audience_control() const { return m_audience; }
    QLabel* count_label() const { return m_count; }
    QScrollArea* scroll_area() const { return m_area; }
    // The resrefs of the grid's cells, in grid order, those still to be built too.
    QStringList shown_resrefs() const;
    // The cell and the picture label of a shown resref; null when it is not shown.
    QWidget* cell(const QString& resref) const;
    QLabel* picture(const QString& resref) const;
    // Pictures waiting to be decoded, and whether the fill timer runs (cells still to be built or
    // pictures to be decoded).
    int queued() const { return int(m_pending.size()); }
    bool filling() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job {
        QPointer<QLabel> label;
        QString resref;
    };
    struct LiveCell {
        QString resref;
        QPointer<QWidget> cell;
        QPointer<QLabel> picture;
        QPointer<QLabel> caption;
    };

    std::vector<const Entry*> visible_entries() const;
    void reset_and_rebuild();
    void rebuild();
    QWidget* make_cell(const QString& resref);
    void build_band();
    void style_cell(const LiveCell& cell, bool chosen) const;
    void queue_picture(QLabel* label, const QString& resref);
    void tick();
    std::size_t next_job() const;
    std::optional<QPixmap> decode(const QString& resref) const;
    void apply(QLabel* label, const std::optional<QPixmap>& picture) const;

    std::vector<Entry> m_entries;
    PortraitPictures m_source;
    QString m_current;
    bool m_female = false;
    // The race "Fits this character" keeps; none keeps every race.
    std::optional<int> m_race;

    QLineEdit* m_filter = nullptr;
    SegmentedControl* m_audience = nullptr;
    QLabel* m_count = nullptr;
    QScrollArea* m_area = nullptr;
    QTimer* m_fill = nullptr;

    int m_number_shown = PAGE;
    QString m_chosen;
    // Lower-cased resref to its thumbnail, or none when it has no picture; absent means not read.
    QHash<QString, std::optional<QPixmap>> m_cache;
    std::deque<Job> m_pending;
    std::vector<LiveCell> m_cells;
    // The grid's resrefs in order; those from m_next_build on are not built yet.
    std::vector<QString> m_to_build;
    std::size_t m_next_build = 0;
    struct Band {
        QPointer<QWidget> widget;
        QGridLayout* grid = nullptr;
        int cells = 0;
    };
    std::vector<Band> m_bands;
    std::size_t m_next_band = 0;
    // Set by a rebuild: the next turn leaves the new grid to be laid out and painted before more
    // bands come.
    bool m_fresh = false;
    quint64 m_generation = 0;
};

// Opens the picker over `parent`, dressed and run through the modal hook. The Portrait field value
// to stage (selected_resref), or none when the player cancelled, chose nothing or kept the
// current portrait.
std::optional<QString> choose_portrait(QWidget* parent, std::vector<PortraitPickerDialog::Entry> entries,
                                       PortraitPictures source, const QString& current, bool female,
                                       std::optional<int> race = std::nullopt);

} // namespace quillmoor::ui
