#pragma once

#include "brinmarch/game_data/install_discovery.h"
#include "quillmoor/ui/kit/dialog_style.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

// What the first-run and Settings tests share: folder pickers answered in turn, and a check that
// nothing in a dialog paints over anything else.
namespace ui_test
{

// Answers folder pickers in order (none cancels) and remembers what each asked; any other modal
// goes to `other`, which rejects by default.
struct FolderPickers {
    struct Asked {
        QString title;
        QString start;
        // Whether it lists hidden folders (~/.local/share holds the game's on Linux).
        bool hidden = false;
    };
    QList<std::optional<QString>> answers;
    QList<Asked> asked;
    std::function<int(QDialog&)> other;

    quillmoor::ui::ModalHook hook()
    {
        return [this](QDialog& dialog) {
            auto* picker = qobject_cast<QFileDialog*>(&dialog);
            if (!picker) return other ? other(dialog) : int(QDialog::Rejected);
            asked.append({picker->windowTitle(), picker->directory().absolutePath(),
                          picker->filter().testFlag(QDir::Hidden)});
            if (answers.isEmpty()) {
                ADD_FAILURE() << "unexpected picker " << picker->windowTitle().toStdString();
                return int(QDialog::Rejected);
            }
            const std::optional<QString> answer = answers.takeFirst();
            if (!answer) return int(QDialog::Rejected);
            picker->selectFile(*answer);
            return int(QDialog::Accepted);
        };
    }
};

// Where the game keeps its folders on this platform, for the home folder of the moment.
inline QString usual_user_folder()
{
    return brinmarch::user_documents_dir(brinmarch::DiscoveryEnvironment::from_system());
}
inline QString usual_game_folder()
{
    const QStringList steam = brinmarch::steam_candidates(brinmarch::DiscoveryEnvironment::from_system());
    return steam.isEmpty() ? QString() : steam.front();
}

// Whether a picker that started at `start` is on the way to `usual`: there, or in a folder above it.
inline bool on_the_way_to(const QString& start, const QString& usual)
{
    const QString from = QDir::cleanPath(start);
    const QString to = QDir::cleanPath(usual);
    return to == from || to.startsWith(from.endsWith(QLatin1Char('/')) ? from : from + QLatin1Char('/'));
}

// Makes `path` a folder the editor takes as the game's: it holds the game's key file.
inline QString make_game_folder(const QString& path)
{
    QDir().mkpath(path + QStringLiteral("/data"));
    QFile key(path + QStringLiteral("/data/nwn_base.key"));
    EXPECT_TRUE(key.open(QIODevice::WriteOnly));
    return path;
}

// A label's text without the break hints long paths carry.
inline QString shown_text(const QLabel* label)
{
    QString text = label->text();
    text.remove(QChar(0x200B));
    return text;
}

// Every visible label and button of the dialog, laid out at its current size, overlaps no other
// one, and every wrapped label gets the height its width needs. Widgets inside a scroll area are compared in
// the scrolled content's own coordinates.
inline void expect_no_overlaps(QWidget* dialog)
{
    struct Placed {
        QWidget* widget;
        QWidget* region;
        QRect rect;
    };
    QList<QWidget*> regions;
    for (QScrollArea* area : dialog->findChildren<QScrollArea*>())
        if (area->widget()) regions << area->widget();
    QList<QWidget*> widgets;
    for (QLabel* l : dialog->findChildren<QLabel*>())
        widgets << l;
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        widgets << b;
    QList<Placed> placed;
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(dialog) || w->width() <= 0 || w->height() <= 0) continue;
        QWidget* region = dialog;
        for (QWidget* r : regions)
            if (r->isAncestorOf(w)) region = r;
        placed.append({w, region, QRect(w->mapTo(region, QPoint(0, 0)), w->size())});
        // A wrapped label given less height than its text needs at its width shows it cut off.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap() && !label->text().isEmpty()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << "label '" << label->text().toStdString() << "' is cut off at width " << label->width();
        }
    }
    for (int i = 0; i < placed.size(); ++i) {
        for (int j = i + 1; j < placed.size(); ++j) {
            const Placed& a = placed[i];
            const Placed& b = placed[j];
            if (a.region != b.region || a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget))
                continue;
            EXPECT_FALSE(a.rect.intersects(b.rect))
                << a.widget->metaObject()->className() << " '"
                << a.widget->property("text").toString().toStdString() << "' overlaps "
                << b.widget->metaObject()->className() << " '"
                << b.widget->property("text").toString().toStdString() << "'";
        }
    }
}

} // namespace ui_test
