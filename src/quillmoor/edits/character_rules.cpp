/*
 * Works out the lowest and highest value for a character field or skill rank, each with a reason
 * text. Field limits start from the stored type's range, which Strict mode then narrows by field
 * label; skill limits use level and class only in Strict mode.
 */
#include "quillmoor/edits/character_rules.h"

#include "brinmarch/rules/prerequisites.h"

#include <algorithm>
#include <array>

namespace quillmoor::rules
{

namespace
{

const QString FREE_REASON = QStringLiteral("Free mode — only the field's storable range applies");

} // namespace

Limits limits_for(const QString& field, std::optional<brinmarch::GffType> gff_type, bool strict,
                  int /*level*/, qint64 max_hit_points)
{
    qint64 low = 0, high = 2147483647;
    // A type whose maximum exceeds 32 bits keeps the default 0 to 2147483647, as an unknown type
    // does, so the cast to qint64 cannot overflow.
    if (gff_type)
        if (const auto range = brinmarch::storable_range(*gff_type); range && range->max <= 0xFFFFFFFFull) {
            low = range->min;
            high = qint64(range->max);
        }
    // Signed types can hold negatives, but the floor is 0 even in Free mode.
    low = std::max<qint64>(low, 0);
    if (!strict) return {low, high, FREE_REASON};
    if (field == u"GoodEvil" || field == u"LawfulChaotic")
        return {std::max<qint64>(low, 0), std::min<qint64>(high, 100),
                QStringLiteral("alignment runs 0–100")};
    // An unknown maximum falls through to the storable range; capping at 0 would leave 0 as the
    // sole choice.
    if (field == u"CurrentHitPoints" && max_hit_points > 0)
        return {low, std::min(high, max_hit_points), QStringLiteral("current HP cannot exceed maximum HP")};
    static const std::array<QString, 6> abilities{QStringLiteral("Str"), QStringLiteral("Dex"),
                                                  QStringLiteral("Con"), QStringLiteral("Int"),
                                                  QStringLiteral("Wis"), QStringLiteral("Cha")};
    // Only the minimum moves: a Byte score gets 1 to 255.
    if (std::find(abilities.begin(), abilities.end(), field) != abilities.end())
        return {std::max<qint64>(low, 1), high, QStringLiteral("an ability score is at least 1")};
    return {low, high, QStringLiteral("bounded only by what the field can store")};
}

int skill_rank_limit(int level, bool class_skill)
{
    return brinmarch::skill_rank_cap(level, class_skill);
}

Limits skill_limits(bool strict, int level, bool class_skill)
{
    // Ranks are stored as a Byte, hence 255 at any level.
    if (!strict) return {0, 255, FREE_REASON};
    const int cap = skill_rank_limit(level, class_skill);
    return {0, cap,
            QStringLiteral("%1 caps at %2 for level %3")
                .arg(class_skill ? QStringLiteral("a class skill") : QStringLiteral("a cross-class skill"))
                .arg(cap)
                .arg(level)};
}

} // namespace quillmoor::rules
