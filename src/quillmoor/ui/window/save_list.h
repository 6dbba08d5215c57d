#pragma once

#include "quillmoor/save/save_game.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

namespace quillmoor::ui {

class SaveRow;
struct SaveRowLook;

// The scroll area the sidebar's rows are in. It is as tall as whole rows: all of them, up to its
// maximum height, where the sidebar has room for them with everything else in it at its least
// (the section rows give way first); else as many as fit, one at least. It measures again when
// the sidebar's height changes and when rows are added (a plain scroll area keeps the height its
// content first asked for).
class SaveListArea : public QScrollArea
{
public:
    SaveListArea();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Takes the height its rows and the sidebar's room give it.
    void fit();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_fitted = 0;
};

// Folders compare by their cleaned absolute path, so "saves/x" and "saves/x/" are one save.
QString folder_key(const QString& folder);

// The sidebar's list of saves: a row per save of the window, the rows below the first screenful
// built a slice a turn, their pictures decoded in the background, the current save's row checked.
// It reads the window's saves and current save; a click on a row asks `select` to make it current.
class SaveList : public QObject
{
    Q_OBJECT
public:
    SaveList(QWidget& window, const std::vector<SaveGame>& saves, const std::optional<SaveGame>& current,
             std::function<bool(const SaveGame&)> select);
    ~SaveList() override;

    // Forgets the rows: before a rebuilt window's sidebar hands over its new scroll area, and at
    // the start of every new list.
    void reset();
    // Deletes the rows' list at once, before a rebuilt window takes its old widgets out: a row
    // never sets off a rebuild, and moving hundreds of styled rows out restyles every one.
    void drop_list();
    // The scroll area the rows go in.
    void set_scroll(SaveListArea* scroll);
    // Where the list stands now, for the list built anew in the rebuilt window.
    void remember_place();
    // Builds the list anew from the window's saves.
    void populate();
    // The save just put at the top of the window's saves gets its row.
    void add_row(const SaveGame& save);
    void highlight_current();
    // Scrolls the list to the current save's row, for a save chosen elsewhere than in the list.
    void scroll_to_current();

    // Every row, the ones still waiting for their turn built first.
    QList<SaveRow*> save_rows() const;
    SaveRow* current_row() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SaveRow* make_save_row(const SaveGame& save, bool shared);
    // Builds up to `count` of the rows still waiting, in list order, and shrinks their space.
    QList<SaveRow*> build_waiting_rows(qsizetype count);
    void request_thumbnails(const QList<SaveRow*>& rows);
    void build_waiting_rows_later();
    void finish_save_rows();
    // Whether another listed save has the same name without its number.
    bool name_is_shared(const SaveGame& save) const;
    void start_thumbnail_pump();
    void request_row_thumbnail(SaveRow* row);
    void request_row_thumbnail(SaveRow* row, const QString& shot);

    QWidget& m_window;
    const std::vector<SaveGame>& m_saves;
    const std::optional<SaveGame>& m_current;
    std::function<bool(const SaveGame&)> m_select;

    QList<SaveRow*> m_save_rows;
    // Rows below the first screenful, built a slice a turn after the first paint; their space
    // holds the list's full height meanwhile.
    std::vector<std::pair<SaveGame, bool>> m_waiting_rows;
    QSpacerItem* m_waiting_space = nullptr;
    // The list not painted yet: its first paint starts the slices, which would otherwise run
    // ahead of it (the window system's first expose comes after several turns).
    QPointer<QWidget> m_unpainted_list;
    int m_rows_generation = 0;
    // Where the save list stood before a rebuild, for the list built anew.
    int m_save_list_at = 0;
    QPointer<SaveListArea> m_save_scroll;
    QVBoxLayout* m_save_list_layout = nullptr;
    std::shared_ptr<const SaveRowLook> m_row_look;
    QLabel* m_no_saves_line = nullptr;
};

} // namespace quillmoor::ui
