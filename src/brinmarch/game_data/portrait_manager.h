#pragma once

#include "brinmarch/formats/tga_reader.h"

#include <QChar>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace brinmarch {

// Portrait files of a folder: "<resref><size letter>.tga", decoded on demand and cached.
// The library's portrait calls for a host program that browses a folder of portraits; the editor
// finds its portraits through PortraitSource (portraits.h) and calls nothing here.
class PortraitManager {
public:
    // Smallest to largest: tiny, small, medium, large, huge.
    static constexpr const char* SIZE_LETTERS = "tsmlh";

    // The path of "<resref><size>.tga" in `folder`, else of the same name with the resref in
    // lower case, else none (also with no folder, a missing one, or a name that is not a
    // plain file name).
    std::optional<QString> find_portrait(const QString& resref, QChar size = QLatin1Char('m'),
                                         const std::optional<QString>& folder = std::nullopt) const;

    // The cached picture, or the found file decoded; only successful decodes are cached.
    std::optional<TGAImage> load_portrait(const QString& resref, QChar size = QLatin1Char('m'),
                                          const std::optional<QString>& folder = std::nullopt);

    // (resref, lower-case size letter) for every ".tga" file in `folder`, in name order.
    QList<std::pair<QString, QChar>> scan_available_portraits(const QString& folder) const;

private:
    TGAReader m_reader;
    std::map<QString, TGAImage> m_cache; // "<resref>_<size>"
};

} // namespace brinmarch
