/*
 * Turns character files and portrait images into what a host program shows: text summaries, sorted
 * lists and complete portrait sets. Character data starts in scan_character_files, which reads
 * each .bic into a CharacterInfo held by a CharacterFile; its summary method then passes that data
 * and the file's time to character_summary. Feats, skills and spells are plain look-ups in a
 * CharacterReference. Portraits take a separate path: the folder scan and the hak extraction both
 * split a file stem into a base and a final size letter through size_letter, so they group files
 * alike.
 */
#include "brinmarch/game_data/character_viewer.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/log.h"
#include "brinmarch/natural_sort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

namespace brinmarch
{

namespace
{

const QLoggingCategory& log_()
{
    return get_logger(QStringLiteral("brinmarch.character_viewer"));
}

constexpr int TGA_TYPE = 3;

QString with_commas(qint64 value)
{
    // The sign is split off first so the commas count digits only. Subtracting in unsigned
    // arithmetic also gives the right magnitude for the smallest qint64, whose negation would
    // overflow.
    const bool negative = value < 0;
    QString digits = QString::number(negative ? quint64(0) - quint64(value) : quint64(value));
    // Going from right to left keeps the positions still to come unshifted: "1234567" becomes
    // "1234,567" at 4, then "1,234,567" at 1. Stopping above 0 keeps "123" free of a leading
    // comma.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}

// Gives the letter in lower case, so that stems ending in "H" and "h" land on the same map key;
// other characters give nullopt.
std::optional<QChar> size_letter(QChar c)
{
    const QChar lower = c.toLower();
    for (char letter : PORTRAIT_SIZES)
        if (lower == QLatin1Char(letter)) return lower;
    return std::nullopt;
}

} // namespace

QStringList pc_class_names()
{
    QStringList names;
    for (const IdName& entry : CLASS_NAMES)
        if (class_ref(entry.id) != NON_PC_CLASS_REF) names.append(QString::fromUtf8(entry.name));
    names.sort();
    return names;
}

QString level_summary(const CharacterInfo& info, const CharacterReference& reference)
{
    QStringList parts;
    // A class level below 1 is shown as 1, while the total is printed as stored, so the two need
    // not add up.
    for (const ClassLevel& c : info.classes)
        parts.append(
            QStringLiteral("%1 %2").arg(class_name(c.class_id, reference)).arg(std::max<qint64>(c.level, 1)));
    return QStringLiteral("Level %1 (%2)").arg(info.level).arg(parts.join(QStringLiteral(", ")));
}

QString character_summary(const CharacterInfo& info, const std::optional<QDateTime>& updated,
                          const QString& default_text, bool show_stats, const CharacterReference& reference)
{
    if (!info.is_valid)
        return info.error_message.isEmpty() ? default_text
                                            : default_text + QStringLiteral("\n\n") + info.error_message;

    // Each empty string appended to this list becomes a blank line in the final join, which is how
    // the sections are set apart.
    QStringList lines;
    QString head = info.name.trimmed();
    const QString title = alignment_title(info.alignment_lawful_chaotic, info.alignment_good_evil);
    if (!title.isEmpty()) head += QStringLiteral(" the ") + title;
    lines.append(QStringLiteral("%1 (%2)").arg(head).arg(info.level));
    lines.append(QString());

    QString identity = gender_name(info.gender) + QLatin1Char(' ') + race_name(info.race_id, reference);
    if (!info.subrace.isEmpty()) identity += QStringLiteral(" (") + info.subrace + QLatin1Char(')');
    identity += QStringLiteral(", %1 (%2), %3 (%4)")
                    .arg(lawful_chaotic_word(info.alignment_lawful_chaotic))
                    .arg(info.alignment_lawful_chaotic)
                    .arg(good_evil_word(info.alignment_good_evil))
                    .arg(info.alignment_good_evil);
    lines.append(identity);
    for (const ClassLevel& c : info.classes)
        lines.append(QStringLiteral("%1 (%2)")
                         .arg(class_name(c.class_id, reference))
                         .arg(std::max<qint64>(c.level, 1)));

    lines.append(QString());
    lines.append(QStringLiteral("Experience: ") + with_commas(info.experience));
    // The table entry at the current level is taken as the experience the next level needs; from
    // level 40 on there is no countdown. The clamp keeps a negative level, or one past the table's
    // end, on a real entry.
    if (info.level < 40) {
        const qint64 index = std::clamp<qint64>(info.level, 0, qint64(BicFileReader::LEVEL_XP.size()) - 1);
        // With an entry of 3000 and 2500 experience the line shows 500. A character who already
        // has enough but has not levelled up would go negative, so the floor of 0 turns that into
        // "None".
        const qint64 needed =
            std::max<qint64>(0, BicFileReader::LEVEL_XP[std::size_t(index)] - info.experience);
        lines.append(QStringLiteral("Next Level Countdown: ") +
                     (needed == 0 ? QStringLiteral("None") : with_commas(needed)));
    }

    lines.append(QString());
    // Both figures appear only when the current one is non-zero and differs: 12 of 40 gives "12 /
    // 40", while 0 or 40 gives just "40".
    if (info.current_hit_points != 0 && info.current_hit_points != info.hit_points)
        lines.append(QStringLiteral("Hit Points: %1 / %2")
                         .arg(with_commas(info.current_hit_points), with_commas(info.hit_points)));
    else
        lines.append(QStringLiteral("Hit Points: ") + with_commas(info.hit_points));
    lines.append(info.gold == 0 ? QStringLiteral("Gold: None")
                                : QStringLiteral("Gold: ") + with_commas(info.gold));
    if (!info.deity.isEmpty()) lines.append(QStringLiteral("Deity: ") + info.deity);

    if (show_stats && !info.abilities.empty()) {
        lines.append(QString());
        // Walking ABILITY_FIELDS rather than the map fixes the display order; an ability the map
        // lacks is shown as 0.
        for (const char* label : ABILITY_FIELDS) {
            const auto it = info.abilities.find(QString::fromLatin1(label));
            lines.append(QStringLiteral("%1: %2")
                             .arg(QLatin1String(label))
                             .arg(it == info.abilities.end() ? 0 : it->second));
        }
    }
    if (show_stats) {
        lines.append(QString());
        if (info.age != 0) lines.append(QStringLiteral("Age: %1").arg(info.age));
        lines.append(QStringLiteral("Armor Class: %1").arg(info.armor_class));
        lines.append(QStringLiteral("Base Attack Bonus: +%1").arg(info.base_attack_bonus));
        lines.append(QStringLiteral("Saving Throws \u2014 Fortitude: %1, Reflex: %2, Will: %3")
                         .arg(info.save_fortitude)
                         .arg(info.save_reflex)
                         .arg(info.save_will));
    }

    lines.append(QString());
    lines.append(QStringLiteral("Portrait: ") + info.portrait_resref);
    // The C locale keeps the month names in English whatever the user's locale is.
    if (updated)
        lines.append(QStringLiteral("Updated: ") +
                     QLocale::c().toString(*updated, QStringLiteral("dd MMM yyyy HH:mm")));
    if (show_stats && !info.biography.trimmed().isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("Biography:"));
        lines.append(info.biography.trimmed());
    }
    return lines.join(QLatin1Char('\n'));
}

std::vector<NamedText> character_feats(const CharacterInfo& info, const CharacterReference& reference)
{
    return reference.feats(info.feat_ids);
}

std::vector<SkillEntry> character_skills(const CharacterInfo& info, const CharacterReference& reference)
{
    return reference.skills(info.skill_ranks);
}

// Unlike feats, spells need two inputs: the ids and, by pointer, the character's spell levels.
std::vector<SpellEntry> character_spells(const CharacterInfo& info, const CharacterReference& reference)
{
    return reference.spells(info.spell_ids, &info.spell_levels);
}

QString CharacterFile::display_name() const
{
    const QString name = m_info.name.trimmed();
    if (m_info.is_valid && !name.isEmpty()) return name;
    // completeBaseName cuts only at the last dot, so "sir.bob.bic" is listed as "sir.bob".
    return QFileInfo(m_path).completeBaseName();
}

std::optional<QDateTime> CharacterFile::updated() const
{
    // The disk is asked on each call, so the time follows later changes, and a file deleted since
    // the scan gives nullopt.
    const QFileInfo info(m_path);
    if (!info.exists()) return std::nullopt;
    const QDateTime time = info.lastModified();
    if (!time.isValid()) return std::nullopt;
    return time.toLocalTime();
}

QString CharacterFile::summary(bool show_stats) const
{
    // For invalid data the file name, extension included, is the default text. The names come from
    // the default reference, as no other is passed.
    return character_summary(m_info, updated(), QFileInfo(m_path).fileName(), show_stats);
}

std::vector<CharacterFile> scan_character_files(const QString& folder)
{
    std::vector<CharacterFile> files;
    const QDir dir(folder);
    // An empty path must be turned away, since QDir takes it as the current directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return files;
    const BicFileReader reader;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.suffix().compare(QLatin1String("bic"), Qt::CaseInsensitive) != 0) continue;
        // Only files for which the reader returns nothing are dropped. A CharacterInfo with
        // is_valid false is still listed, under its file stem and with its error in the summary.
        if (std::optional<CharacterInfo> info = reader.read_file(entry.filePath()))
            files.emplace_back(entry.filePath(), std::move(*info));
    }
    // The folder listing is already in file name order, and the stable sort keeps that order among
    // characters with equal display names.
    std::stable_sort(files.begin(), files.end(), [](const CharacterFile& a, const CharacterFile& b) {
        return win_less(a.display_name(), b.display_name());
    });
    return files;
}

std::optional<QString> PortraitEntry::path(QChar size) const
{
    // The keys of paths are lower case, so the requested letter is folded before the look-up.
    const auto it = paths.find(size.toLower());
    if (it != paths.end()) return it->second;
    // PORTRAIT_SIZES runs from smallest to largest, so the reverse walk finds the largest picture
    // first: with only s and m present, asking for h gives m.
    for (auto letter = PORTRAIT_SIZES.rbegin(); letter != PORTRAIT_SIZES.rend(); ++letter) {
        const auto found = paths.find(QLatin1Char(*letter));
        if (found != paths.end()) return found->second;
    }
    return std::nullopt;
}

std::vector<PortraitEntry> scan_portraits(const QStringList& folders)
{
    std::map<QString, PortraitEntry> by_base;
    std::vector<QString> order;
    for (const QString& folder : folders) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) continue;
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (entry.suffix().compare(QLatin1String("tga"), Qt::CaseInsensitive) != 0) continue;
            const QString stem = entry.completeBaseName();
            // A stem needs at least one character of base before its size letter, so "h.tga" is
            // skipped. The test also guards back() against an empty stem.
            if (stem.size() < 2) continue;
            const std::optional<QChar> size = size_letter(stem.back());
            if (!size) continue;
            // "po_elfh" gives base "po_elf" and size h. Only the size letter is folded; the base
            // keeps its case and is compared with case.
            const QString base = stem.chopped(1);
            auto [it, fresh] = by_base.try_emplace(base);
            if (fresh) it->second.resref = base;
            // try_emplace leaves an existing path alone, so the order of the folders is their
            // order of precedence.
            it->second.paths.try_emplace(*size, entry.filePath());
        }
    }
    std::vector<PortraitEntry> entries;
    entries.reserve(by_base.size());
    for (auto& [base, entry] : by_base)
        entries.push_back(std::move(entry));
    // Bases that differ only in case compare equal here and keep the order the map gave them.
    std::stable_sort(entries.begin(), entries.end(), [](const PortraitEntry& a, const PortraitEntry& b) {
        return win_less(a.resref, b.resref);
    });
    return entries;
}

int extract_hak_portraits(const QString& hak_path, const QString& destination, ErfReader& reader)
{
    // Failures up to the extraction are logged and give 0, the same result as a hak without a
    // complete set.
    if (!QDir().mkpath(destination)) {
        qCWarning(log_(), "cannot create portrait folder %s", qUtf8Printable(destination));
        return 0;
    }
    // A private folder beside the results, so that moving a finished file is a rename and
    // nothing of the user's is ever touched by the clean-up.
    QTemporaryDir work(QDir(destination).filePath(QStringLiteral(".portraits-XXXXXX")));
    if (!work.isValid()) {
        qCWarning(log_(), "cannot create a work folder in %s", qUtf8Printable(destination));
        return 0;
    }
    const QStringList written = reader.extract_all(hak_path, work.path(), TGA_TYPE);

    std::map<QString, std::map<QChar, QString>> sets; // base -> size -> file name in the work folder
    // Only the file names are kept and later joined to the work folder again, so the extracted
    // files must lie directly in it.
    for (const QString& path : written) {
        const QFileInfo info(path);
        const QString stem = info.completeBaseName();
        if (stem.size() < 2) continue;
        if (const std::optional<QChar> size = size_letter(stem.back()))
            sets[stem.chopped(1)].emplace(*size, info.fileName());
    }

    const QDir work_dir(work.path());
    const QDir dest_dir(destination);
    int complete = 0;
    for (auto& [base, files] : sets) {
        // The keys come only from size_letter, so four of them with l but without h means that h
        // alone is missing. If the copy fails the set stays at four and is skipped below.
        if (files.size() == 4 && files.count(QLatin1Char('l')) && !files.count(QLatin1Char('h'))) {
            const QString h_name = base + QStringLiteral("h.tga");
            if (QFile::copy(work_dir.filePath(files[QLatin1Char('l')]), work_dir.filePath(h_name)))
                files.emplace(QLatin1Char('h'), h_name);
        }
        // Files of an incomplete set stay in the work folder and are deleted with it when `work`
        // goes out of scope.
        if (files.size() != PORTRAIT_SIZES.size()) continue;
        bool all_there = true;
        for (const auto& [size, name] : files) {
            const QString target = dest_dir.filePath(name);
            // A file already there counts as present: if the destination holds three of the five,
            // two are moved and the base is complete.
            if (QFileInfo::exists(target)) continue; // the user's file stays as it is
            // A failed move leaves the base out of the count, but the loop goes on and the sizes
            // already moved stay in the destination.
            if (!QFile::rename(work_dir.filePath(name), target)) all_there = false;
        }
        if (all_there) ++complete;
    }
    return complete;
}

} // namespace brinmarch
