#include "quillmoor/save/save_diff.h"

#include "brinmarch/errors.h"
#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_text.h"
#include "quillmoor/save/save_game.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>

namespace quillmoor {

using namespace brinmarch;

namespace {

template <class T> QString real_text(T value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf")) &&
        !text.contains(QLatin1String("nan")))
        text += QLatin1String(".0");
    return text;
}

DiffValue leaf(const GffValue& value)
{
    return std::visit(
        [](const auto& v) -> DiffValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Bytes>)
                return gff_text::decode(v);
            else if constexpr (std::is_same_v<T, LocString>)
                return gff_text::decode(v.text());
            else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                               std::is_same_v<T, float> || std::is_same_v<T, double>)
                return v;
            else
                return MISSING; // structs and lists are not leaves
        },
        value);
}

void flatten_into(const GffStruct& s, const QString* prefix, FlatGff& out)
{
    for (const GffStruct::Entry& e : s.fields) {
        const QString label = gff_text::decode(e.label);
        const QString path = prefix ? *prefix + QLatin1Char('/') + label : label;
        const GffValue& value = e.field.value;
        if (const auto* box = std::get_if<Box<GffStruct>>(&value)) {
            flatten_into(**box, &path, out);
        } else if (const auto* list = std::get_if<GffList>(&value)) {
            for (size_t i = 0; i < list->structs.size(); ++i) {
                const QString entry = path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
                flatten_into(list->structs[i], &entry, out);
            }
        } else if (e.field.type == GffType::Void) {
            const auto* bytes = std::get_if<Bytes>(&value);
            out[path] = QStringLiteral("<%1 bytes>").arg(bytes ? bytes->size() : 0);
        } else {
            out[path] = leaf(value);
        }
    }
}

// One archive opened for the diff: its directory checked against the file, so a damaged or
// cut-short archive fails instead of looking like one that holds fewer resources.
class DiffArchive {
public:
    explicit DiffArchive(const QString& path) : m_path(path), m_file(path)
    {
        // Resources are read in large pieces into the caller's buffers; Qt's own buffer
        // would only add a copy.
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw IoError(path, m_file.errorString());
        const ErfInfo info = parse_erf_directory(m_file, path);
        if (!info.is_valid() || info.version != QLatin1String(ERF_VERSION))
            fail(QStringLiteral("not an ERF V1.0 archive"));
        const qint64 size = m_file.size();
        if (size < ERF_HEADER_SIZE)
            fail(QStringLiteral("the header is cut short"));
        if (!m_file.seek(0))
            throw IoError(path, m_file.errorString());
        const Bytes head = m_file.read(32);
        const quint32 entries = ByteReader(head).u32(ERF_OFF_ENTRY_COUNT);
        if (quint64(info.resources.size()) != entries)
            fail(QStringLiteral("only %1 of its %2 resources can be read").arg(info.resources.size()).arg(entries));
        for (const ErfResource& r : info.resources) {
            if (r.size < 0 || qint64(r.offset) + r.size > size)
                fail(QStringLiteral("%1 lies past the end of the file").arg(r.filename()));
            m_by_name[r.filename()] = r; // a later entry of the same name wins
        }
    }

    const std::map<QString, ErfResource>& resources() const { return m_by_name; }

    Bytes read(const ErfResource& r)
    {
        Bytes bytes = read_erf_resource(m_file, r, m_path);
        if (bytes.size() != r.size)
            fail(QStringLiteral("%1 could not be read whole").arg(r.filename()));
        return bytes;
    }

    // Bytes [at, at + n) of the resource into `into`, whole or an error.
    void read_part(const ErfResource& r, qint64 at, char* into, qint64 n)
    {
        if (!m_file.seek(qint64(r.offset) + at)) throw IoError(m_path, m_file.errorString());
        for (qint64 got = 0; got < n;) {
            const qint64 k = m_file.read(into + got, n - got);
            if (k < 0) throw IoError(m_path, m_file.errorString());
            if (k == 0) fail(QStringLiteral("%1 could not be read whole").arg(r.filename()));
            got += k;
        }
    }

private:
    [[noreturn]] void fail(const QString& reason) const
    {
        throw FormatError(QStringLiteral("cannot read archive %1: %2").arg(m_path, reason));
    }

    QString m_path;
    QFile m_file;
    std::map<QString, ErfResource> m_by_name;
};

// Compares two resources a piece at a time through buffers kept for the whole diff, so that
// resources that match (most of them, between a backup and its save) cost reads into memory
// already in use rather than a fresh copy of each side.
class ByteComparer
{
public:
    bool same(DiffArchive& archive_a, const ErfResource& a, DiffArchive& archive_b, const ErfResource& b)
    {
        if (a.size != b.size) return false;
        const qint64 size = a.size;
        if (size > 0 && m_a.empty()) {
            m_a.resize(CHUNK);
            m_b.resize(CHUNK);
        }
        for (qint64 at = 0; at < size; at += CHUNK) {
            const qint64 n = std::min<qint64>(CHUNK, size - at);
            archive_a.read_part(a, at, m_a.data(), n);
            archive_b.read_part(b, at, m_b.data(), n);
            if (std::memcmp(m_a.data(), m_b.data(), size_t(n)) != 0) return false;
        }
        return true;
    }

private:
    static constexpr qint64 CHUNK = 256 * 1024;
    std::vector<char> m_a, m_b;
};

// Merges two flattened subtrees into differences, in the way diff_gff defines them.
template <class Emit> void merge_flat(const FlatGff& fa, const FlatGff& fb, Emit&& emit)
{
    auto ia = fa.begin(), ib = fb.begin();
    while (ia != fa.end() || ib != fb.end()) {
        if (ib == fb.end() || (ia != fa.end() && ia->first < ib->first)) {
            emit(FieldDiff{ia->first, ia->second, MISSING});
            ++ia;
        } else if (ia == fa.end() || ib->first < ia->first) {
            emit(FieldDiff{ib->first, MISSING, ib->second});
            ++ib;
        } else {
            if (!same_value(ia->second, ib->second))
                emit(FieldDiff{ia->first, ia->second, ib->second});
            ++ia;
            ++ib;
        }
    }
}

// The differences of two trees as flattening both and comparing the maps would give them,
// found by walking the trees side by side: equal fields are skipped whole, so two large areas
// that differ in one field cost a walk, not two maps of every leaf. Only the `limit` smallest
// paths are kept.
class TreeDiff {
public:
    explicit TreeDiff(int limit) : m_limit(size_t(limit)) {}

    void compare(const GffStruct& a, const GffStruct& b, const QString* prefix)
    {
        if (!plain(a) || !plain(b)) {
            // Repeated labels, or labels that could spell another field's path: flatten this
            // part, whose paths then merge exactly as the whole-tree maps would.
            FlatGff fa, fb;
            flatten_into(a, prefix, fa);
            flatten_into(b, prefix, fb);
            merge_flat(fa, fb, [this](FieldDiff d) { add(std::move(d)); });
            return;
        }
        for (const GffStruct::Entry& ea : a.fields) {
            const GffField* fb = b.field(ea.label);
            if (fb && *fb == ea.field)
                continue;
            const QString path = join(prefix, ea.label);
            compare_fields(&ea.field, fb, path);
        }
        for (const GffStruct::Entry& eb : b.fields)
            if (!a.field(eb.label))
                compare_fields(nullptr, &eb.field, join(prefix, eb.label));
    }

    std::vector<FieldDiff> take()
    {
        trim();
        return std::move(m_out);
    }

private:
    static QString join(const QString* prefix, const Bytes& label)
    {
        const QString text = gff_text::decode(label);
        return prefix ? *prefix + QLatin1Char('/') + text : text;
    }

    static bool plain(const GffStruct& s)
    {
        for (size_t i = 0; i < s.fields.size(); ++i) {
            const Bytes& label = s.fields[i].label;
            if (label.contains('/') || label.contains('['))
                return false;
            for (size_t j = 0; j < i; ++j)
                if (s.fields[j].label == label)
                    return false;
        }
        return true;
    }

    void compare_fields(const GffField* a, const GffField* b, const QString& path)
    {
        const auto* sa = a ? std::get_if<Box<GffStruct>>(&a->value) : nullptr;
        const auto* sb = b ? std::get_if<Box<GffStruct>>(&b->value) : nullptr;
        const auto* la = a ? std::get_if<GffList>(&a->value) : nullptr;
        const auto* lb = b ? std::get_if<GffList>(&b->value) : nullptr;
        if (sa && sb) {
            compare(**sa, **sb, &path);
            return;
        }
        if (la && lb) {
            const size_t n = std::max(la->structs.size(), lb->structs.size());
            static const GffStruct empty;
            for (size_t i = 0; i < n; ++i) {
                const GffStruct* xa = i < la->structs.size() ? &la->structs[i] : &empty;
                const GffStruct* xb = i < lb->structs.size() ? &lb->structs[i] : &empty;
                if (xa != &empty && xb != &empty && *xa == *xb)
                    continue;
                const QString entry = path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
                compare(*xa, *xb, &entry);
            }
            return;
        }
        // A leaf on either side, or a field that changed shape: compare what each side
        // contributes under this path.
        FlatGff fa, fb;
        if (a)
            contribute(*a, path, fa);
        if (b)
            contribute(*b, path, fb);
        merge_flat(fa, fb, [this](FieldDiff d) { add(std::move(d)); });
    }

    static void contribute(const GffField& field, const QString& path, FlatGff& out)
    {
        GffStruct holder;
        holder.fields.push_back({Bytes(), field});
        // A one-field struct whose label is empty flattens to exactly this field's paths
        // under `path`, once the empty label is dropped.
        FlatGff flat;
        flatten_into(holder, nullptr, flat);
        for (auto& [p, v] : flat)
            out[path + p] = std::move(v);
    }

    void add(FieldDiff d)
    {
        m_out.push_back(std::move(d));
        if (m_out.size() >= 2 * m_limit + 64)
            trim();
    }

    void trim()
    {
        auto by_path = [](const FieldDiff& x, const FieldDiff& y) { return x.path < y.path; };
        if (m_out.size() > m_limit) {
            std::nth_element(m_out.begin(), m_out.begin() + std::ptrdiff_t(m_limit), m_out.end(), by_path);
            m_out.resize(m_limit);
        }
        std::sort(m_out.begin(), m_out.end(), by_path);
    }

    size_t m_limit;
    std::vector<FieldDiff> m_out;
};

} // namespace

bool same_value(const DiffValue& a, const DiffValue& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* f = std::get_if<float>(&a))
        return std::bit_cast<std::uint32_t>(*f) == std::bit_cast<std::uint32_t>(std::get<float>(b));
    if (const auto* d = std::get_if<double>(&a))
        return std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(std::get<double>(b));
    return a == b;
}

QString diff_value_text(const DiffValue& value)
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Missing>)
                return QStringLiteral("—");
            else if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                return real_text(v);
            else
                return QString::number(v);
        },
        value);
}

QString FieldDiff::kind() const
{
    if (std::holds_alternative<Missing>(before))
        return QStringLiteral("added");
    if (std::holds_alternative<Missing>(after))
        return QStringLiteral("removed");
    return QStringLiteral("changed");
}

int SaveDiff::total_fields() const
{
    int total = 0;
    for (const ResourceDiff& r : resources)
        total += r.count();
    return total;
}

FlatGff flatten(const Gff& gff)
{
    FlatGff out;
    flatten_into(gff.root, nullptr, out);
    return out;
}

std::vector<FieldDiff> diff_gff(const Gff& a, const Gff& b, int limit)
{
    std::vector<FieldDiff> out;
    if (limit <= 0)
        return out;
    TreeDiff walk(limit);
    walk.compare(a.root, b.root, nullptr);
    return walk.take();
}

SaveDiff diff_saves(const SaveGame& a, const SaveGame& b, int limit)
{
    const std::optional<QString> path_a = a.sav_path();
    const std::optional<QString> path_b = b.sav_path();
    if (!path_a || !path_b)
        return {};
    DiffArchive archive_a(*path_a);
    DiffArchive archive_b(*path_b);
    const auto& ra = archive_a.resources();
    const auto& rb = archive_b.resources();

    SaveDiff diff;
    for (const auto& [name, res] : ra)
        if (!rb.count(name))
            diff.only_in_a.append(name);
    for (const auto& [name, res] : rb)
        if (!ra.count(name))
            diff.only_in_b.append(name);

    // Compare in the first archive's storage order, so reading goes forward through it; the
    // differing ones are then decoded in name order.
    struct Pair {
        const QString* name;
        const ErfResource* a;
        const ErfResource* b;
        bool differs = false;
    };
    std::vector<Pair> common;
    for (const auto& [name, res_a] : ra)
        if (const auto it = rb.find(name); it != rb.end()) common.push_back({&name, &res_a, &it->second});
    std::vector<Pair*> by_offset;
    by_offset.reserve(common.size());
    for (Pair& p : common)
        by_offset.push_back(&p);
    std::stable_sort(by_offset.begin(), by_offset.end(),
                     [](const Pair* x, const Pair* y) { return x->a->offset < y->a->offset; });
    ByteComparer comparer;
    for (Pair* p : by_offset)
        p->differs = !comparer.same(archive_a, *p->a, archive_b, *p->b);

    for (const Pair& p : common) {
        if (!p.differs) continue;
        const QString& name = *p.name;
        const Bytes bytes_a = archive_a.read(*p.a);
        const Bytes bytes_b = archive_b.read(*p.b);
        ResourceDiff r{name, {}, false};
        try {
            r.fields = diff_gff(read_gff(bytes_a), read_gff(bytes_b), limit);
        } catch (const std::exception&) {
            // Not a GFF both sides read: it differs as a whole.
            r.fields.clear();
            r.opaque = true;
        }
        diff.resources.push_back(std::move(r));
    }
    return diff;
}

} // namespace quillmoor
