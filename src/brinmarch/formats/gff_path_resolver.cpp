/*
 * Follows a path through a GFF tree and writes paths as text. Both resolve_path overloads run the
 * same template, so const and changeable trees obey the same rules: the struct one step reaches is
 * where the next looks up its label.
 */
#include "brinmarch/formats/gff_path_resolver.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_text.h"

#include <QStringList>

namespace brinmarch {

namespace {

template <class Struct, class Field> BasicGffPlace<Struct, Field> resolve(Struct& root, const GffPath& path)
{
    BasicGffPlace<Struct, Field> place;
    place.structure = &root;
    const auto fault = [&](PathFault why, std::size_t at) {
        return BasicGffPlace<Struct, Field>{nullptr, nullptr, why, at};
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        const PathStep& step = path[i];
        const bool last = i + 1 == path.size();
        // On a changeable tree this is the non-const field(), which gives each struct passed its
        // own entries if they were shared. A walk that faults at a later step has already done so
        // for the earlier ones.
        Field* field = place.structure->field(step.label);
        if (!field)
            return fault(PathFault::NoField, i);
        place.field = field;
        if (auto* list = std::get_if<GffList>(&field->value)) {
            if (!step.index) {
                if (!last)
                    return fault(PathFault::NoIndex, i);
                // Set to null only on the last step, here and for a scalar below, so the lookup
                // above never meets a null struct.
                place.structure = nullptr;
            } else if (*step.index < 0 || std::size_t(*step.index) >= list->structs.size()) {
                return fault(PathFault::OutOfRange, i);
            } else {
                place.structure = &list->structs[std::size_t(*step.index)];
            }
        } else if (auto* box = std::get_if<Box<GffStruct>>(&field->value)) {
            place.structure = &**box;
        } else if (!last) {
            // Only a scalar with steps after it is a fault; on the last step its index, if it has
            // one, is ignored.
            return fault(PathFault::NotContainer, i);
        } else {
            place.structure = nullptr;
        }
    }
    return place;
}

} // namespace

GffPlace resolve_path(GffStruct& root, const GffPath& path) { return resolve<GffStruct, GffField>(root, path); }

ConstGffPlace resolve_path(const GffStruct& root, const GffPath& path)
{
    return resolve<const GffStruct, const GffField>(root, path);
}

QString render_gff_label(const Bytes& label, CodePage page) { return gff_text::decode(label, page); }

QString render_gff_path(const GffPath& path, CodePage page)
{
    // Written straight into one string: every re-pointed ledger row renders two paths.
    QString out;
    for (const PathStep& step : path) {
        // Testing `out` alone would lose a slash when the first label is empty: the labels "" and
        // "Tag" give "/Tag".
        if (!out.isEmpty() || &step != &path.front())
            out += QLatin1Char('/');
        out += render_gff_label(step.label, page);
        if (step.index) {
            out += QLatin1Char('[');
            out += QString::number(*step.index);
            out += QLatin1Char(']');
        }
    }
    return out;
}

} // namespace brinmarch
