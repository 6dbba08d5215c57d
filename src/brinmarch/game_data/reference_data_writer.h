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
    // The names (or texts) the talk tables gave; a file of one line per row may hold more lines.
    qsizetype entries = 0;
};

enum class SkipReason {
    NoSourceTable,   // the table the file is made from is not there
    NothingFound,    // the table is there, but the talk tables hold none of its texts
    FewerThanBefore, // the file already there holds far more: it is kept
};

struct SkippedFile {
    QString name;
    SkipReason reason = SkipReason::NoSourceTable;
    qsizetype found = 0;   // what this run found
    qsizetype earlier = 0; // what the file kept holds (FewerThanBefore)
};

struct ReferenceDataReport {
    std::vector<WrittenFile> written;
    std::vector<SkippedFile> skipped;
    QStringList skipped_names() const;
    // One line per file, written ones first: "Feat Names.txt: 1115 entries",
    // "PRC Feats.json: skipped (no source table)".
    QStringList lines() const;
};

// A file that would hold fewer than this share of the entries of the file already there is
// not written over it: a talk table of another language or version names almost nothing.
inline constexpr double KEEP_EARLIER_BELOW = 0.5;

// Writes every file the sources can fill into `folder` (created when missing), each replaced
// whole. Text files are UTF-8 with a byte-order mark; every file is in id order. A file whose
// table is missing, whose texts the talk tables lack, or that would hold far fewer entries than
// the file already there, is left alone and listed as skipped with its reason. Raises IoError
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
