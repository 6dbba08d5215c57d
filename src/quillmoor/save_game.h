#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quillmoor {

// One save folder: "<six digits> - <name>" holding the .sav archive, player.bic,
// savenfo.txt and a screenshot. Paths are derived afresh on every call, so a file that
// appears or vanishes is seen at once.
struct SaveGame {
    QString folder;
    QString location;
    std::optional<QDateTime> saved;
    bool sav_available = true;

    QString name() const;
    // The first "*.sav" file of the folder in sorted order.
    std::optional<QString> sav_path() const;
    std::optional<QString> player_bic() const;
    // screen.tga, else portrait.tga.
    std::optional<QString> screenshot() const;

    friend bool operator==(const SaveGame& a, const SaveGame& b)
    {
        return a.folder == b.folder && a.location == b.location && a.saved == b.saved &&
               a.sav_available == b.sav_available;
    }
};

} // namespace quillmoor
