#pragma once

// The ranges a screen offers for a character field or a skill rank, in Strict or Free mode.
#include "brinmarch/formats/gff_types.h"

#include <QString>

#include <optional>

namespace quillmoor::rules
{

struct Limits {
    qint64 minimum = 0;
    qint64 maximum = 0;
    QString reason;

    qint64 clamp(qint64 value) const { return value < minimum ? minimum : value > maximum ? maximum : value; }
    friend bool operator==(const Limits&, const Limits&) = default;
};

// `gff_type` is the field's type as stored (none when unknown); `max_hit_points` 0 when unknown.
Limits limits_for(const QString& field, std::optional<brinmarch::GffType> gff_type, bool strict,
                  int level = 0, qint64 max_hit_points = 0);
int skill_rank_limit(int level, bool class_skill = true);
// Callers pass `class_skill` true when the character's class skills are unknown.
Limits skill_limits(bool strict, int level, bool class_skill = true);

} // namespace quillmoor::rules
