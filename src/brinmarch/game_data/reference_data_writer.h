#pragma once

// Writes the reference data files from a user's own installed game: the names and descriptions
// are the game's, so the project ships only short labels and this generator fills in the rest.

#include "brinmarch/formats/tlk_reader.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace brinmarch
{

class TableReader;

struct ReferenceSources {
    const TableReader* base = nullptr; // the base game's 2DA tables
    const TableReader* prc = nullptr;  // the PRC pack's 2DA haks only (no base fallback), or none
    std::optional<TlkTable> tlk;       // dialog.tlk
    std::optional<TlkTable> prc_tlk;   // the PRC pack's talk table, for StrRefs from CUSTOM_TLK_BASE on
};

struct WrittenFile {
    QString name;
    qsizetype entries = 0;
};

struct ReferenceDataReport {
    std::vector<WrittenFile> written;
    QStringList skipped; // files whose source table was not found
};

// Writes every file the sources can fill into `folder` (created when missing), each replaced
// whole. Text files are UTF-8 with a byte-order mark; every file is in id order. A file whose
// table is missing, or would hold no entries, is left alone and listed as skipped. Raises IoError
// when a file cannot be written.
ReferenceDataReport write_reference_data(const ReferenceSources& sources, const QString& folder);

// The same from an install: the base tables through the game folder's KEY/BIF archives, its
// dialog.tlk, and when given the PRC 2DA haks (first holding a table wins) and talk table.
// Raises IoError, before anything is written, when the game folder holds no KEY archive with
// resources (data/nwn_base.key, data/nwn_retail.key or, in the older layout, chitin.key at its
// top) or no readable dialog.tlk.
ReferenceDataReport write_reference_data_from_install(const QString& game_folder, const QStringList& prc_haks,
                                                      const std::optional<QString>& prc_tlk,
                                                      const QString& folder);

// The PRC pack's files in a user folder: hak/prc8_2das.hak or hak/prc_2das.hak, and
// tlk/prc8_consortium.tlk or tlk/prc_consortium.tlk.
QStringList find_prc_2da_haks(const QString& user_folder);
std::optional<QString> find_prc_tlk(const QString& user_folder);

} // namespace brinmarch
