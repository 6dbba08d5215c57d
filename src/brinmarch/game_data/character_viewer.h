#pragma once

// The character viewer layer: the library's face to a host program that lists characters and
// their portraits (summary texts, character-file and portrait scans, hak portrait extraction).
// The editor calls none of it: its screens read the edit session instead.

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character_reference.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace brinmarch
{

class ErfReader;

// Names of the stock player classes (every class but those sharing NON_PC_CLASS_REF), sorted.
QStringList pc_class_names();

// "Level 5 (Fighter 3, Wizard 2)".
QString level_summary(const CharacterInfo& info, const CharacterReference& reference = default_reference());

// A multi-line description of a character. An invalid summary gives `default_text`, then the
// error after a blank line when there is one.
QString character_summary(const CharacterInfo& info, const std::optional<QDateTime>& updated = std::nullopt,
                          const QString& default_text = QString(), bool show_stats = false,
                          const CharacterReference& reference = default_reference());

// The reference's rows for a character's feats, skills and spells.
std::vector<NamedText> character_feats(const CharacterInfo& info,
                                       const CharacterReference& reference = default_reference());
std::vector<SkillEntry> character_skills(const CharacterInfo& info,
                                         const CharacterReference& reference = default_reference());
std::vector<SpellEntry> character_spells(const CharacterInfo& info,
                                         const CharacterReference& reference = default_reference());

// One character file on disk with its summary.
class CharacterFile
{
public:
    CharacterFile(QString path, CharacterInfo info) : m_path(std::move(path)), m_info(std::move(info)) {}

    const QString& path() const { return m_path; }
    const CharacterInfo& info() const { return m_info; }

    // The character's name when the summary is valid and the name not blank, else the file stem.
    QString display_name() const;
    // The file's modification time in local time.
    std::optional<QDateTime> updated() const;
    QString summary(bool show_stats = false) const;

    std::vector<NamedText> feats() const { return character_feats(m_info); }
    std::vector<SkillEntry> skills() const { return character_skills(m_info); }
    std::vector<SpellEntry> spells() const { return character_spells(m_info); }

private:
    QString m_path;
    CharacterInfo m_info;
};

// Every .bic directly in `folder` (extension in any case) that gave a summary, by display name
// ignoring case; nothing for a missing folder.
std::vector<CharacterFile> scan_character_files(const QString& folder);

// One portrait: its base resref and the file of each size letter present.
struct PortraitEntry {
    QString resref;
    std::map<QChar, QString> paths;

    // That size, else the largest present (h, l, m, s, t).
    std::optional<QString> path(QChar size) const;
};

// The .tga files of the folders whose stem ends in a size letter, grouped by base; the first file
// for a base and size wins. Sorted by base ignoring case.
std::vector<PortraitEntry> scan_portraits(const QStringList& folders);

// Extracts the hak's complete portrait sets (all five sizes; a set of four with l but no h gets
// the l picture as h) into `destination`, created when missing. Work happens in a private
// folder inside it: a file already in `destination` is never overwritten or deleted, and only
// what this call made is ever removed. The number of bases that now have all five sizes there.
int extract_hak_portraits(const QString& hak_path, const QString& destination, ErfReader& reader);

} // namespace brinmarch
