// Reference data files: text decoding, the line, name and block formats, gzip and JSON maps.
// Damaged input may raise FormatError; anything else is a fault.
#include "fuzz_targets.h"

#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/reference_files.h"

namespace
{

// Decodes the input once as text and passes that text to each parser, filling a CharacterReference
// whose lookups are then called. The raw bytes also go to the JSON map parser, both after gunzip
// and directly. Results are dropped; the run only shows that nothing but FormatError escapes.
int run(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QString text = brinmarch::decode_reference_text(bytes);
        brinmarch::CharacterReference r;
        r.feat_names = brinmarch::parse_feat_names(text);
        r.feat_descriptions = brinmarch::parse_keyed_blocks(text);
        r.skill_names = brinmarch::split_reference_lines(text);
        r.skill_descriptions = brinmarch::parse_ordered_blocks(text);
        // Ids at the edges: a negative one, and one equal to the number of names.
        for (qint64 id : {qint64(-1), qint64(0), qint64(3), qint64(r.feat_names.size())}) {
            (void)r.feat_name(id);
            (void)r.feat_description(id);
        }
        (void)r.all_feats();
        // Up to two ranks more than there are skill names, capped at 64: 3 names give 5 ranks.
        std::vector<qint64> ranks(std::min<std::size_t>(r.skill_names.size() + 2, 64), 1);
        (void)r.skills(ranks);
    } catch (const brinmarch::FormatError&) {
    }
    // Each attempt has its own try, so a failure in one does not skip the next.
    try {
        (void)brinmarch::parse_json_id_map(brinmarch::gunzip(bytes, QString(), qint64(1) << 24));
    } catch (const brinmarch::FormatError&) {
    }
    try {
        (void)brinmarch::parse_json_id_map(bytes);
    } catch (const brinmarch::FormatError&) {
    }
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(reference_data, run, {"tlk", "userdir"}, {});
