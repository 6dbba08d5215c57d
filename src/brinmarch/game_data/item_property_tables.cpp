#include "brinmarch/game_data/item_property_tables.h"

#include "brinmarch/file_lookup.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/item_names.h"
#include "brinmarch/game_data/table_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <mutex>
#include <tuple>
#include <unordered_map>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace brinmarch {

namespace {

enum : unsigned char { SPACE = 1, LINE_END = 2, QUOTE = 4 };

constexpr std::array<unsigned char, 256> make_classes()
{
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        unsigned char k = 0;
        if (is_2da_space(char16_t(c)))
            k |= SPACE;
        if ((c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85)
            k |= LINE_END;
        if (c == '"')
            k |= QUOTE;
        classes[std::size_t(c)] = k;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> CLASSES = make_classes();

inline unsigned char class_of(char16_t c)
{
    return c < 256 ? CLASSES[c] : 0;
}

// The row number of a first word made of ASCII digits only, if it fits an int.
std::optional<int> row_number(QStringView word)
{
    if (word.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar ch : word) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(value);
}

inline bool is_shell_space(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

struct WordSpan {
    qsizetype start;
    qsizetype length;
};

// Splits `line` by POSIX shell word rules into `out` (the words' characters) and `words`.
// Returns false on an unclosed quote or a backslash with nothing after it.
bool shell_split(QStringView line, QString& out, std::vector<WordSpan>& words)
{
    out.clear();
    words.clear();
    out.reserve(line.size()); // a word never grows, so spans stay in this buffer
    const char16_t* p = line.utf16();
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && is_shell_space(p[i]))
            ++i;
        if (i == n)
            return true;
        const qsizetype start = out.size();
        while (i < n && !is_shell_space(p[i])) {
            const char16_t c = p[i];
            if (c == u'"' || c == u'\'') {
                ++i;
                for (;;) {
                    if (i == n)
                        return false;
                    const char16_t q = p[i];
                    if (q == c) {
                        ++i;
                        break;
                    }
                    if (c == u'"' && q == u'\\') {
                        if (i + 1 == n)
                            return false;
                        const char16_t next = p[i + 1];
                        // Inside double quotes a backslash escapes only a quote or a backslash.
                        if (next != u'"' && next != u'\\')
                            out.append(QChar(u'\\'));
                        out.append(QChar(next));
                        i += 2;
                        continue;
                    }
                    out.append(QChar(q));
                    ++i;
                }
            } else if (c == u'\\') {
                if (i + 1 == n)
                    return false;
                out.append(QChar(p[i + 1]));
                i += 2;
            } else {
                out.append(QChar(c));
                ++i;
            }
        }
        // A word started here even if it came out empty (a quoted "" is an empty cell).
        words.push_back({start, out.size() - start});
    }
}

} // namespace

Table2da parse_2da(const QString& text)
{
    enum class Stage { HEADER, COLUMNS, ROWS };
    Stage stage = Stage::HEADER;
    Table2da table;

    const char16_t* p = QStringView(text).utf16();
    const char16_t* const end = p + text.size();
    std::vector<QStringView> words;
    // Beyond the first word and one per column, words are never used; keep no more.
    std::size_t max_words = 1;

    QString shell_text;
    std::vector<WordSpan> shell_words;
    std::vector<QStringView> shell_views;

    while (p < end) {
        const char16_t* const line = p;
        words.clear();
        bool has_quote = false;
        // One scan per line splits it at whitespace and notes a double quote.
        while (p < end) {
            unsigned char k = class_of(*p);
            if (k & LINE_END)
                break;
            if (k & SPACE) {
                ++p;
                continue;
            }
            const char16_t* const word = p;
            do {
                has_quote |= (k & QUOTE) != 0;
                ++p;
                if (p == end)
                    break;
                k = class_of(*p);
            } while (!(k & SPACE));
            if (words.size() < max_words)
                words.emplace_back(word, p - word);
        }
        const char16_t* const line_end = p;
        if (p < end)
            ++p; // CR LF leaves an empty line behind, which is skipped like any blank line

        if (words.empty())
            continue;
        switch (stage) {
        case Stage::HEADER:
            if (words.front().startsWith(u"2DA")) {
                stage = Stage::COLUMNS;
                max_words = std::numeric_limits<std::size_t>::max();
            }
            continue;
        case Stage::COLUMNS: {
            QStringList columns;
            columns.reserve(qsizetype(words.size()));
            for (const QStringView word : words)
                columns.append(word.toString());
            table = Table2da(std::move(columns), text);
            stage = Stage::ROWS;
            max_words = std::size_t(table.columns().size()) + 1;
            continue;
        }
        case Stage::ROWS:
            break;
        }

        const std::vector<QStringView>* cells = &words;
        if (has_quote && shell_split(QStringView(line, line_end - line), shell_text, shell_words)) {
            shell_views.clear();
            const std::size_t n = std::min(shell_words.size(), max_words);
            for (std::size_t i = 0; i < n; ++i)
                shell_views.push_back(QStringView(shell_text).sliced(shell_words[i].start, shell_words[i].length));
            cells = &shell_views;
        }
        if (cells->empty())
            continue;
        const std::optional<int> index = row_number(cells->front());
        if (!index)
            continue;
        // A table whose storage is full refuses the row and keeps what it holds.
        table.add_row(*index, cells->data() + 1, qsizetype(cells->size()) - 1);
    }
    table.squeeze();
    return table;
}

// ---- Item property tables

namespace
{

bool is_ascii_digits(QStringView text)
{
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString spaced(QStringView label)
{
    return label.toString().replace(u'_', u' ');
}

std::optional<QString> clean_folder(const std::optional<QString>& folder)
{
    if (!folder || folder->isEmpty()) return std::nullopt;
    return QDir::cleanPath(*folder);
}

} // namespace

std::optional<QString> find_prc_2das_hak(const std::optional<QString>& hak_folder)
{
    if (!hak_folder || hak_folder->isEmpty()) return std::nullopt;
    for (const char* name : PRC_2DAS_HAK_NAMES)
        if (auto path = find_in_folder(*hak_folder, QString::fromLatin1(name))) return path;
    return std::nullopt;
}

struct ItemPropertyTables::State {
    std::optional<KeyBifReader> key_bif;
    std::shared_ptr<const TableReader> base;
    std::optional<QString> prc_hak;
    std::optional<TlkTable> tlk;

    mutable std::mutex mutex; // guards the reader and the cache
    mutable ErfReader erf;
    mutable std::unordered_map<QString, std::optional<Table2da>> cache;
    mutable std::unordered_map<QString, std::shared_ptr<const IdTextMap>> labels; // by table name
};

std::shared_ptr<const ItemPropertyTables>
ItemPropertyTables::for_install(const std::optional<QString>& game_folder,
                                const std::optional<QString>& hak_folder)
{
    using Key = std::tuple<std::optional<QString>, std::optional<QString>>;
    static auto memo = by_install<ItemPropertyTables, Key>([](const Key& key) {
        const auto& [game, haks] = key;
        std::optional<TlkTable> tlk;
        if (game) tlk = load_tlk(dialog_tlk_path(game));
        return std::make_shared<const ItemPropertyTables>(game, find_prc_2das_hak(haks), tlk);
    });
    return memo(Key(clean_folder(game_folder), clean_folder(hak_folder)));
}

ItemPropertyTables::ItemPropertyTables(const std::optional<QString>& game_folder,
                                       const std::optional<QString>& prc_hak,
                                       const std::optional<TlkTable>& talk_table)
    : m_state(std::make_unique<State>())
{
    m_state->key_bif = KeyBifReader::for_install(game_folder);
    if (prc_hak && QFileInfo(*prc_hak).isFile()) m_state->prc_hak = prc_hak;
    m_state->tlk = talk_table;
}

ItemPropertyTables::ItemPropertyTables(std::shared_ptr<const TableReader> base,
                                       const std::optional<QString>& prc_hak,
                                       const std::optional<TlkTable>& talk_table)
    : m_state(std::make_unique<State>())
{
    m_state->base = std::move(base);
    if (prc_hak && QFileInfo(*prc_hak).isFile()) m_state->prc_hak = prc_hak;
    m_state->tlk = talk_table;
}

ItemPropertyTables::~ItemPropertyTables() = default;

std::optional<Table2da> ItemPropertyTables::read_table(const QString& name) const
{
    State& s = *m_state;
    const QString key = name.toLower();
    std::lock_guard lock(s.mutex);
    if (auto it = s.cache.find(key); it != s.cache.end()) return it->second;

    std::optional<Table2da> table;
    std::optional<QString> text;
    bool from_hak = false;
    if (s.prc_hak) {
        if (auto res = s.erf.find_resource(*s.prc_hak, key, RES_TYPE_2DA)) {
            from_hak = true;
            try {
                text = QString::fromLatin1(s.erf.read_resource_bytes(*s.prc_hak, *res));
            } catch (const std::exception&) {
                text.reset();
            }
        }
    }
    if (!from_hak) {
        if (s.key_bif) {
            text = s.key_bif->read_2da_text(key);
        } else if (s.base) {
            table = s.base->read_2da(key);
        }
    }
    if (text && !text->isEmpty()) table = parse_2da(*text);
    s.cache.emplace(key, table);
    return table;
}

bool ItemPropertyTables::available() const
{
    return read_table(QStringLiteral("iprp_costtable")).has_value();
}

std::optional<QString> ItemPropertyTables::def_cell(qint64 property_type, QStringView column) const
{
    if (property_type < 0 || property_type > std::numeric_limits<int>::max()) return std::nullopt;
    const std::optional<Table2da> defs = read_table(QStringLiteral("itempropdef"));
    if (!defs) return std::nullopt;
    const std::optional<QStringView> cell = defs->cell(int(property_type), column);
    if (!cell || Table2da::is_unset(*cell)) return std::nullopt;
    return cell->toString();
}

std::shared_ptr<const IdTextMap> ItemPropertyTables::label_map(const QString& table_name) const
{
    const QString key = Table2da::is_unset(table_name) ? QString() : table_name.toLower();
    {
        std::lock_guard lock(m_state->mutex);
        if (auto it = m_state->labels.find(key); it != m_state->labels.end()) return it->second;
    }
    auto built = std::make_shared<IdTextMap>();
    IdTextMap& labels = *built;
    const std::optional<Table2da> table = key.isEmpty() ? std::nullopt : read_table(key);
    if (table) {
        const std::optional<TlkTable>& tlk = m_state->tlk;
        for (const Table2da::RowView row : *table) {
            const QStringView name = row.cell(u"Name").value_or(QStringView(u"****"));
            if (tlk && is_ascii_digits(name)) {
                bool ok = false;
                const qint64 strref = name.toLongLong(&ok);
                if (ok) {
                    const std::optional<QString> text = tlk->get(strref);
                    if (text && !text->isEmpty()) {
                        labels[row.index()] = *text;
                        continue;
                    }
                }
            }
            const std::optional<QStringView> label = row.cell(u"Label");
            labels[row.index()] =
                label && !Table2da::is_unset(*label) ? spaced(*label) : QString::number(row.index());
        }
    }
    std::lock_guard lock(m_state->mutex);
    return m_state->labels.try_emplace(key, std::move(built)).first->second;
}

IdTextMap ItemPropertyTables::cost_options(qint64 cost_table) const
{
    if (cost_table < 0 || cost_table > std::numeric_limits<int>::max()) return {};
    const std::optional<Table2da> index = read_table(QStringLiteral("iprp_costtable"));
    if (!index) return {};
    // A missing row or cell reads as unset.
    const QString name = index->cell(int(cost_table), u"Name").value_or(QStringView(u"****")).toString();
    return *label_map(name);
}

std::shared_ptr<const IdTextMap> ItemPropertyTables::subtype_options(qint64 property_type) const
{
    // The reference maps are shared read-only, which protects them as well as a copy would.
    // Without shipped names the property's own table offers its labels.
    std::shared_ptr<const IdTextMap> shipped;
    if (property_type == PROPERTY_BONUS_FEAT) shipped = feat_subtype_names();
    if (property_type == PROPERTY_CAST_SPELL) shipped = spell_subtype_names();
    if (property_type == PROPERTY_ONHIT_CAST_SPELL) shipped = onhit_spell_subtype_names();
    for (int skill_type : SKILL_SUBTYPE_PROPERTIES)
        if (property_type == skill_type) shipped = skill_subtype_names();
    if (shipped && !shipped->empty()) return shipped;
    const std::optional<QString> table = def_cell(property_type, u"SubTypeResRef");
    if (!table) return nullptr;
    return label_map(*table);
}

std::shared_ptr<const IdTextMap> ItemPropertyTables::param1_options(qint64 property_type) const
{
    const std::optional<QString> table = def_cell(property_type, u"Param1ResRef");
    if (!table) return nullptr;
    return label_map(*table);
}

std::optional<int> ItemPropertyTables::cost_table_for(qint64 property_type) const
{
    const std::optional<QString> cell = def_cell(property_type, u"CostTableResRef");
    if (!cell) return std::nullopt;
    return parse_int_cell(*cell);
}

std::optional<QString> ItemPropertyTables::property_name_label(qint64 property_type) const
{
    const std::optional<QString> label = def_cell(property_type, u"Label");
    if (!label) return std::nullopt;
    return spaced(*label);
}

std::vector<int> ItemPropertyTables::property_ids() const
{
    std::vector<int> ids;
    const std::optional<Table2da> defs = read_table(QStringLiteral("itempropdef"));
    if (!defs) return ids;
    QList<int> rows = defs->row_indices();
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        const std::optional<QStringView> label = defs->cell(row, u"Label");
        if (label && !Table2da::is_unset(*label)) ids.push_back(row);
    }
    return ids;
}

} // namespace brinmarch
