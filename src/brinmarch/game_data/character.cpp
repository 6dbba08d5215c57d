/*
 * Turns the numbers and ids of a character into the words the game shows, and finds portrait files
 * on disk. The words come from scanning the constant tables or from fixed thresholds, and an id
 * with no entry gives null, an empty string or false rather than an error. Only the portrait
 * search touches the file system; no state is kept between calls.
 */
#include "brinmarch/game_data/character.h"

#include "brinmarch/file_lookup.h"

namespace brinmarch
{

bool is_base_race(qint64 race_id)
{
    return find_name(RACE_NAMES, race_id) != nullptr;
}

bool is_base_class(qint64 class_id)
{
    return find_name(CLASS_NAMES, class_id) != nullptr;
}

std::optional<int> class_ref(qint64 class_id)
{
    for (const ClassRef& entry : CLASS_REFS)
        if (entry.id == class_id) return entry.strref;
    return std::nullopt;
}

QString lawful_chaotic_word(qint64 value)
{
    return value < 31   ? QStringLiteral("Chaotic")
           : value < 70 ? QStringLiteral("Neutral")
                        : QStringLiteral("Lawful");
}

QString good_evil_word(qint64 value)
{
    return value < 31   ? QStringLiteral("Evil")
           : value < 70 ? QStringLiteral("Neutral")
                        : QStringLiteral("Good");
}

QString alignment_name(qint64 law_chaos, qint64 good_evil)
{
    const QString law = lawful_chaotic_word(law_chaos);
    const QString good = good_evil_word(good_evil);
    if (law == QLatin1String("Neutral") && good == QLatin1String("Neutral"))
        return QStringLiteral("True Neutral");
    return law + QLatin1Char(' ') + good;
}

QString gender_name(qint64 value)
{
    const char* name = find_name(GENDER_NAMES, value);
    return name ? QString::fromUtf8(name) : QString();
}

QString gender_name(Gender gender)
{
    return gender_name(static_cast<qint64>(static_cast<int>(gender)));
}

QString alignment_title(qint64 law_chaos, qint64 good_evil)
{
    // Only the nine corner and middle points have titles. Checked per axis: the key alone would
    // let good-evil 1, law-chaos 0 pass for good-evil 0, law-chaos 100.
    const auto point = [](qint64 v) { return v == 0 || v == 50 || v == 100; };
    if (!point(law_chaos) || !point(good_evil)) return QString();
    // Good-evil 100 with law-chaos 50 makes key 10050, "Benefactor"; the reverse, 50 and 100,
    // makes 5100, "Judge".
    const char* title = find_name(ALIGNMENT_TITLES, good_evil * 100 + law_chaos);
    return title ? QString::fromUtf8(title) : QString();
}

QString portrait_filename(const QString& resref, QChar size)
{
    return resref + size + QStringLiteral(".tga");
}

std::optional<QString> resolve_portrait(const QString& resref, const QStringList& folders, QChar size)
{
    // An empty resref would otherwise look for bare names such as "m.tga".
    if (resref.isEmpty() || !is_safe_entry_name(portrait_filename(resref))) return std::nullopt;
    const auto look = [&](QChar letter) -> std::optional<QString> {
        const QString name = portrait_filename(resref, letter);
        // One letter is tried in every folder before the next letter, so the wanted size in the
        // last folder beats another size in the first.
        for (const QString& folder : folders)
            if (std::optional<QString> path = find_in_folder(folder, name)) return path;
        return std::nullopt;
    };
    if (std::optional<QString> path = look(size)) return path;
    for (char letter : PORTRAIT_SIZES) {
        // This size has already failed in every folder.
        if (QLatin1Char(letter) == size) continue;
        if (std::optional<QString> path = look(QLatin1Char(letter))) return path;
    }
    return std::nullopt;
}

} // namespace brinmarch
