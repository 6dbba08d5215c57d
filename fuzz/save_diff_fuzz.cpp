// The save diff over arbitrary bytes: two GFF trees compared side by side must give what
// comparing their flattened maps gives, and an archive of any shape either diffs or raises.
#include "fuzz_targets.h"

#include "brinmarch/errors.h"
#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/save/save_diff.h"
#include "quillmoor/save/save_game.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

using namespace brinmarch;
using namespace quillmoor;

// Checks diff_gff against by_maps, a plain merge of two flattened trees that serves as the
// reference answer, and runs diff_saves on archives. run makes two pairs of trees from each input
// for compare_trees, then hands the whole input to compare_archives, which sets it against a fixed
// valid save.
std::vector<FieldDiff> by_maps(const Gff& a, const Gff& b, int limit)
{
    const FlatGff fa = flatten(a), fb = flatten(b);
    std::vector<FieldDiff> out;
    auto ia = fa.begin(), ib = fb.begin();
    while ((ia != fa.end() || ib != fb.end()) && int(out.size()) < limit) {
        // Both maps are walked in key order, and the smaller key is missing from the other side.
        // With keys A, B against B, C this reports A as removed, compares B, then reports C as
        // added.
        if (ib == fb.end() || (ia != fa.end() && ia->first < ib->first))
            out.push_back({ia->first, ia->second, MISSING}), ++ia;
        else if (ia == fa.end() || ib->first < ia->first)
            out.push_back({ib->first, MISSING, ib->second}), ++ib;
        else {
            if (!same_value(ia->second, ib->second))
                out.push_back({ia->first, ia->second, ib->second});
            // Equal keys move both sides on even when nothing is reported; otherwise the loop
            // would never end.
            ++ia, ++ib;
        }
    }
    return out;
}

void put(const QString& path, const Bytes& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
}

void compare_trees(const Bytes& a, const Bytes& b)
{
    Gff ga, gb;
    try {
        ga = read_gff(a);
        gb = read_gff(b);
    } catch (const FormatError&) {
        return;
    }
    // A tree compared with itself must show no difference.
    if (!diff_gff(ga, ga).empty())
        std::abort();
    // The small limit checks that a cut-off diff keeps the same first entries as the merge.
    for (int limit : {3, 500})
        if (!(diff_gff(ga, gb, limit) == by_maps(ga, gb, limit)))
            std::abort();
}

void compare_archives(const Bytes& bytes)
{
    // These statics are built in order on the first call: the folder paths need dir, and made
    // needs both folders.
    static QTemporaryDir dir;
    static const SaveGame fuzzed{dir.filePath(QStringLiteral("a"))};
    static const SaveGame sound{dir.filePath(QStringLiteral("b"))};
    static const bool made = [] {
        QDir().mkpath(fuzzed.folder);
        QDir().mkpath(sound.folder);
        Bytes archive = build_hak({{QStringLiteral("module"), 2014, write_gff(Gff{})}});
        // Four bytes replace four, so the offsets inside the archive still hold.
        archive.replace(0, 4, "SAV ");
        put(sound.folder + QStringLiteral("/x.sav"), archive);
        return true;
    }();
    (void)made;
    // Only this save changes between inputs; the sound one is written once.
    put(fuzzed.folder + QStringLiteral("/x.sav"), bytes);
    try {
        const SaveDiff d = diff_saves(fuzzed, sound, 50);
        // No resource may exceed the limit of 50 passed above, and an opaque one must count no
        // field differences.
        for (const ResourceDiff& r : d.resources)
            if (r.count() > 50 || (r.opaque && r.count() != 0))
                std::abort();
    } catch (const FormatError&) {
    } catch (const IoError&) {
    }
}

int run(const std::uint8_t* data, std::size_t size)
{
#ifdef FUZZ_ENTRY_NAME
    // Millions of inputs: keep the expected warnings off stderr.
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
#endif
    const Bytes bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The second tree keeps the length and first half of the input, with 1 bytes turned to 2 in
    // the rest, so both often parse and differ in few places.
    compare_trees(bytes, bytes.left(bytes.size() / 2) + bytes.mid(bytes.size() / 2).replace('\x01', '\x02'));
    compare_trees(bytes.left(bytes.size() / 2), bytes.mid(bytes.size() / 2));
    compare_archives(bytes);
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(save_diff, run, {"gff", "erf"}, {});
