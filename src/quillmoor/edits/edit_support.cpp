/*
 * Supplies the checks and helpers that edits use before they change a save. Typed numbers pass
 * through two stages: parse_whole or parse_real decides whether the text is a number, then
 * storable_whole or storable_real decides whether a field type can hold it. Structs are copied
 * with new object ids, addresses are extended to the player's other forms, and imported items are
 * given grid cells or checked against worn slots. A refusal is thrown as SaveEditError with a
 * message meant for the user. The object ids and the remembered code page live in the SaveEditor,
 * so these helpers keep no state of their own.
 */
#include "quillmoor/edits/edit_support.h"

#include "brinmarch/formats/gff_text.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/save_editor.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/quote.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>

namespace quillmoor
{

using namespace brinmarch;

namespace
{

// Takes the value as text because it may be one that no integer here can hold. The single arg call
// fills all places at once, so a "%2" inside a field name or typed text is not itself replaced.
[[noreturn]] void refuse(const QString& field, GffType type, const StorableRange& range, const QString& value)
{
    throw SaveEditError(QStringLiteral("%1 must lie between %2 and %3 (a %4 field), not %5")
                            .arg(field, QString::number(range.min), QString::number(range.max),
                                 QString::fromLatin1(gff_type_name(type)), value));
}

// Works depth first: nested structs draw their ids before the struct that holds them. The test for
// what counts as an id must stay the same as in object_ids_in, since the ids are reserved by that
// count.
void give_fresh_ids(SaveEditor& editor, GffStruct& s)
{
    for (GffStruct::Entry& e : s.fields) {
        if (auto* box = std::get_if<Box<GffStruct>>(&e.field.value)) {
            give_fresh_ids(editor, **box);
        } else if (auto* list = std::get_if<GffList>(&e.field.value)) {
            for (GffStruct& child : list->structs)
                give_fresh_ids(editor, child);
        }
    }
    for (GffStruct::Entry& e : s.fields)
        if (e.label == "ObjectId" && std::holds_alternative<std::int64_t>(e.field.value))
            e.field.value = editor.new_object_id();
}

// Writes the fewest digits that read back as the same value, laid out with a point or an exponent
// by size. Zero comes out as "0.0" and keeps its sign, so negative zero is "-0.0".
template <class F> QString shortest_real_text(F value)
{
    // NaN and infinity must leave first: their text has no exponent, and std::stoi below would
    // throw on it.
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buf[64];
    // Without a precision argument to_chars gives the shortest text that round-trips, always with
    // an exponent here, for example 1234.5 as "1.2345e+03". The digits and the exponent are then
    // laid out by hand.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exponent = std::stoi(sci.substr(e + 1));
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    std::string out;
    // Exponents from -4 to 15 are written out in full: 0.0001 stays "0.0001", while 0.00001
    // becomes "1e-05" and 1e16 becomes "1e+16". The exponent gets at least two digits.
    if (exponent < -4 || exponent >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        const std::string magnitude = std::to_string(std::abs(exponent));
        out += std::string(exponent < 0 ? "e-" : "e+") + (magnitude.size() < 2 ? "0" : "") + magnitude;
    } else if (exponent < 0) {
        // For 0.00125 the digits are "125" and the exponent is -3, so two zeros go between the
        // point and the digits.
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        // A whole number is padded up to its units and given ".0": 1500 has digits "15" and
        // exponent 3, so two zeros are added for "1500.0". Otherwise the point goes after exponent
        // + 1 digits, as in "1234.5".
        if (digits.size() <= size_t(exponent) + 1)
            out = digits + std::string(size_t(exponent) + 1 - digits.size(), '0') + ".0";
        else
            out = digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
    }
    return QString::fromStdString((negative ? "-" : "") + out);
}

} // namespace

// Kept apart from the double overload because the shortest text depends on the type: 0.1f gives
// "0.1", but widened to double first it would give "0.10000000149011612".
QString real_text(float value)
{
    return shortest_real_text(value);
}

QString real_text(double value)
{
    return shortest_real_text(value);
}

namespace detail
{

// A type for which storable_range gives no range passes unchecked.
void check_storable_signed(const QString& field, GffType type, std::int64_t value)
{
    if (const auto range = storable_range(type); range && !range->contains(value))
        refuse(field, type, *range, QString::number(value));
}

// Takes the value unsigned so that one above the signed 64-bit maximum is compared and reported as
// it is, not as a negative number.
void check_storable_unsigned(const QString& field, GffType type, std::uint64_t value)
{
    if (const auto range = storable_range(type); range && !range->contains(value))
        refuse(field, type, *range, QString::number(value));
}

} // namespace detail

void refuse_outside(const QString& field, GffType type, const StorableRange& range, std::int64_t value)
{
    refuse(field, type, range, QString::number(value));
}

// Counts the integer ObjectId fields at every depth, the struct's own included. It draws nothing,
// so it can be asked before a copy is made.
std::int64_t object_ids_in(const GffStruct& s)
{
    std::int64_t count = 0;
    for (const GffStruct::Entry& e : s.fields) {
        if (const auto* box = std::get_if<Box<GffStruct>>(&e.field.value))
            count += object_ids_in(**box);
        else if (const auto* list = std::get_if<GffList>(&e.field.value))
            for (const GffStruct& child : list->structs)
                count += object_ids_in(child);
        else if (e.label == "ObjectId" && std::holds_alternative<std::int64_t>(e.field.value))
            ++count;
    }
    return count;
}

// Counts one id more when the source has no integer ObjectId at its top level, so the copy's own
// id is covered either way. A source with two nested ids needs 3, whether or not it has its own.
std::int64_t object_ids_for_keyed_copy(const GffStruct& source)
{
    const GffValue* own = source.get("ObjectId");
    return object_ids_in(source) + (own && std::holds_alternative<std::int64_t>(*own) ? 0 : 1);
}

GffStruct copy_with_fresh_ids(SaveEditor& editor, const GffStruct& source)
{
    // Counted first: a copy refused halfway would name an id it drew itself.
    editor.reserve_object_ids(object_ids_in(source));
    GffStruct copy = source;
    give_fresh_ids(editor, copy);
    return copy;
}

// A list of fewer than two structs answers false, since a lone struct of type 0 would match its
// index without showing that the list is numbered.
bool numbered_by_index(const GffList& list)
{
    if (list.structs.size() < 2) return false;
    for (size_t i = 0; i < list.structs.size(); ++i)
        if (list.structs[i].struct_type != i) return false;
    return true;
}

GffPath with_step(GffPath path, const char* label, std::optional<int> index)
{
    path.push_back({Bytes(label), index});
    return path;
}

bool holds_int(const GffField& field)
{
    return std::holds_alternative<std::int64_t>(field.value) ||
           std::holds_alternative<std::uint64_t>(field.value);
}

// An absent field reads as 0, so a caller that must tell the two apart has to ask get_int itself.
qint64 stored_int(const GffStruct& s, const Bytes& label)
{
    return s.get_int(label).value_or(0);
}

// Entries without a Feat number are skipped and repeated feats collapse into one; a missing
// FeatList gives an empty set.
std::set<int> feat_ids(const GffStruct& player)
{
    std::set<int> out;
    if (const GffList* feats = player.get_list("FeatList"))
        for (const GffStruct& f : feats->structs)
            if (const auto id = f.get_int("Feat")) out.insert(int(*id));
    return out;
}

// Dword64 fields hold the unsigned alternative of the value and other integers the signed one, so
// the choice follows the field's type. The range is the caller's to check: a negative value would
// wrap in a Dword64.
void store_int(GffField& field, std::int64_t value)
{
    if (field.type == GffType::Dword64)
        field.value = std::uint64_t(value);
    else
        field.value = value;
}

// Inserts the field before the first Useable or CustomTag, or at the end when neither is there, so
// the order of the fields is kept. It does not look for an existing entry, so the caller must know
// there is none.
void add_uses_per_day(GffStruct& prop, std::int64_t value)
{
    auto at = std::find_if(prop.fields.cbegin(), prop.fields.cend(), [](const GffStruct::Entry& e) {
        return e.label == "Useable" || e.label == "CustomTag";
    });
    prop.fields.insert(at, {Bytes(USES_PER_DAY), GffField::integer(GffType::Byte, value)});
}

namespace
{

const QString MODULE_SCOPE = QStringLiteral("module.ifo");
const QString BIC_SCOPE = QStringLiteral("player.bic");

// Only the first entry of Mod_PlayerList counts as the player. The path must go at least one step
// below that entry, so the entry itself has no match.
bool in_module_player(const QString& scope, const GffPath& path)
{
    return same_scope(scope, MODULE_SCOPE) && path.size() > 1 && path[0].label == "Mod_PlayerList" &&
           path[0].index == 0;
}

// The path's other forms, each with its scope.
std::vector<std::pair<QString, GffPath>> aliases(const QString& scope, const GffPath& path)
{
    // A player path such as FeatList becomes Mod_PlayerList[0]/FeatList in the module and stays
    // FeatList in the character file.
    if (same_scope(scope, PLAYER_SCOPE)) {
        GffPath in_module{{Bytes("Mod_PlayerList"), 0}};
        in_module.insert(in_module.end(), path.begin(), path.end());
        return {{MODULE_SCOPE, in_module}, {BIC_SCOPE, path}};
    }
    // Dropping the first step turns a module path back into the player form, which is the only
    // alias given for it.
    if (in_module_player(scope, path)) return {{PLAYER_SCOPE, GffPath(path.begin() + 1, path.end())}};
    return {};
}

} // namespace

std::vector<SaveAddress> with_player_aliases(std::vector<SaveAddress> addresses)
{
    // The count is fixed before the loop so that the aliases appended at the end are not expanded
    // in turn.
    const size_t given = addresses.size();
    for (size_t i = 0; i < given; ++i)
        for (auto& [scope, path] : aliases(addresses[i].scope, addresses[i].path))
            addresses.push_back({scope, path});
    return addresses;
}

// The renumbering given comes first, and each alias repeats its shape and index, so the same
// change of indices applies to every form of the list.
std::vector<Renumbering> with_player_aliases(const Renumbering& renumbering)
{
    std::vector<Renumbering> out{renumbering};
    for (auto& [scope, path] : aliases(renumbering.scope, renumbering.list))
        out.push_back({renumbering.shape, scope, path, renumbering.index});
    return out;
}

// Each item keeps its own cell if that is free, and otherwise moves to the first free one. All
// cells are chosen before any is written, so a refusal leaves the items as they were. Without
// footprints, only the single cell at an item's position is compared and its own position is not
// held to the grid's bounds.
void place_on_inventory_grid(const GffList& list, std::vector<GffStruct>& items,
                             const InventoryFootprints* footprints)
{
    constexpr std::int64_t COLUMNS = 10;
    constexpr std::int64_t ROWS = 100;
    using Cell = std::pair<std::int64_t, std::int64_t>; // (y, x)
    auto cell_of = [](const GffStruct& s) -> std::optional<Cell> {
        const auto x = s.get_int("Repos_PosX");
        const auto y = s.get_int("Repos_Posy");
        // A struct lacking either coordinate has no cell: it blocks nothing in the list, and an
        // incoming item like it is passed through without a position.
        if (!x || !y) return std::nullopt;
        return std::make_pair(*y, *x);
    };
    auto footprint_of = [footprints](const GffStruct& s) {
        if (!footprints) return Footprint{};
        const auto it = footprints->find(s.get_int("BaseItem").value_or(-1));
        return it == footprints->end() ? Footprint{} : it->second;
    };
    std::set<Cell> taken;
    auto cover = [&](const Cell& at, const Footprint& f) {
        for (std::int64_t dy = 0; dy < f.height; ++dy)
            for (std::int64_t dx = 0; dx < f.width; ++dx)
                taken.insert({at.first + dy, at.second + dx});
    };
    std::int64_t width = COLUMNS;
    for (const GffStruct& s : list.structs)
        if (const auto cell = cell_of(s)) {
            cover(*cell, footprint_of(s));
            // An item already standing beyond the tenth column widens the grid for the new ones:
            // one at x = 11 makes the width 12.
            width = std::max(width, cell->second + 1);
        }
    auto fits = [&](const Cell& at, const Footprint& f) {
        if (!footprints) return !taken.count(at);
        // The whole footprint must lie inside the grid, not just its corner: an item two rows high
        // at y = 99 would reach row 101 and is refused.
        if (at.first < 0 || at.second < 0 || at.first + f.height > ROWS || at.second + f.width > width)
            return false;
        for (std::int64_t dy = 0; dy < f.height; ++dy)
            for (std::int64_t dx = 0; dx < f.width; ++dx)
                if (taken.count({at.first + dy, at.second + dx})) return false;
        return true;
    };
    std::vector<std::optional<Cell>> cells;
    int unplaceable = 0;
    for (const GffStruct& item : items) {
        const Footprint f = footprint_of(item);
        std::optional<Cell> cell = cell_of(item);
        if (cell && !fits(*cell, f)) {
            cell.reset();
            // Searches row by row, left to right, so the item lands in the topmost free place and
            // the leftmost one in that row.
            for (std::int64_t y = 0; y < ROWS && !cell; ++y)
                for (std::int64_t x = 0; x < width && !cell; ++x)
                    if (fits({y, x}, f)) cell = std::make_pair(y, x);
            // The loop goes on after a failure so that the message can tell how many items found
            // no room.
            if (!cell) ++unplaceable;
        }
        // Marks the cells at once, so that later items of the same import cannot be given them
        // too.
        if (cell) cover(*cell, f);
        // Adds an entry for every item, even an empty one, because the write loop below pairs
        // cells and items by index.
        cells.push_back(cell_of(item) ? cell : std::nullopt);
    }
    if (unplaceable > 0)
        throw SaveEditError(
            QStringLiteral("The inventory has no free slot for %1 of the %2 imported item(s) — it is "
                           "full. Remove some items first, or import into a container.")
                .arg(unplaceable)
                .arg(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        if (cells[i]) {
            items[i].set_scalar("Repos_PosX", GffType::Word, cells[i]->second);
            items[i].set_scalar("Repos_Posy", GffType::Word, cells[i]->first);
        }
}

// Accepts an optional sign and decimal digits, with single underscores between digits: "1_000" is
// 1000, while "_1", "1__0" and "1_" are refused. A number too large is still a number here: it
// comes back marked as overflowed, so the caller can report a range and not a typing error.
std::optional<Whole> parse_whole(const QString& typed)
{
    const QString s = typed.trimmed();
    Whole w;
    qsizetype i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        w.negative = s[i++] == QLatin1Char('-');
    bool digit_before = false;
    // Catches both an empty text and a lone sign.
    if (i == s.size()) return std::nullopt;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('_') && digit_before && i + 1 < s.size() && s[i + 1].isDigit()) {
            digit_before = false;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        const std::uint64_t d = std::uint64_t(c.unicode() - '0');
        // Tests before multiplying, as the product itself would wrap. With 1844674407370955161
        // read so far, a next digit of 5 gives exactly UINT64_MAX and passes, while a 6 overflows.
        // The remaining characters are still checked afterwards.
        if (w.magnitude > (UINT64_MAX - d) / 10) w.overflowed = true;
        w.magnitude = w.overflowed ? UINT64_MAX : w.magnitude * 10 + d;
        digit_before = true;
    }
    return w;
}

namespace
{

// What a real number too large or too small for a double reads as: an infinity of its sign, or
// a zero, as the C library gives them.
double out_of_range_value(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const size_t e = text.find('e');
    const std::string_view mantissa = text.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view power = text.substr(e + 1);
        if (!power.empty() && power.front() == '+') power.remove_prefix(1);
        const auto [end, ec] = std::from_chars(power.data(), power.data() + power.size(), exponent);
        // from_chars leaves the exponent at 0 when it does not fit, so a huge one of the right
        // sign is put in. Half the limit leaves room to add the digit's place below without
        // overflow.
        if (ec == std::errc::result_out_of_range) exponent = power.front() == '-' ? LLONG_MIN / 2 : LLONG_MAX / 2;
    }
    // The place of the first non-zero digit, counted from the units.
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    std::optional<long long> place;
    for (size_t i = 0; i < mantissa.size() && !place; ++i) {
        if (mantissa[i] == '.' || mantissa[i] == '0') continue;
        // Units are place 0: the 1 of "123" is at 2 and the 5 of "0.005" at -3.
        place = i < point ? (long long)(point - i - 1) : -(long long)(i - point);
    }
    // The text is already known to be out of range, so the sign of its overall power of ten
    // settles it: "1e400" gives 400 and infinity, "0.001e-400" gives -403 and zero. With no
    // non-zero digit the result is zero.
    const double v = place && *place + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -v : v;
}

} // namespace

// The whole text must be a number, so "1.5abc" is refused. "inf" and "nan" do parse, and it is
// storable_real that turns them away.
std::optional<double> parse_real(const QString& typed)
{
    QString s = typed.trimmed().toLower();
    // Keeps out hexadecimal forms and the "nan(...)" spelling.
    if (s.isEmpty() || s.contains(QLatin1Char('x')) || s.contains(QLatin1Char('('))) return std::nullopt;
    const QByteArray latin = s.toLatin1();
    // toLatin1 replaces characters it cannot hold, so a text that does not come back the same had
    // some and is no number.
    if (QString::fromLatin1(latin) != s) return std::nullopt;
    // Read as the program writes it, whatever the locale: the C library's readers follow the one
    // Qt takes from the environment, where a comma may stand for the decimal point.
    const char* first = latin.constData();
    const char* const last = first + latin.size();
    // from_chars takes no leading plus, so one is skipped here, but not before another sign:
    // otherwise "+-5" would read as -5.
    if (*first == '+' && first + 1 < last && first[1] != '-' && first[1] != '+') ++first;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) return std::nullopt;
    // On a range error from_chars does not set v, so whether the number was too large or too small
    // is worked out from the text.
    if (ec == std::errc::result_out_of_range) v = out_of_range_value(std::string_view(first, size_t(last - first)));
    return v;
}

// The typed text is passed along for the message, because an overflowed magnitude no longer tells
// what was typed. unsigned_value chooses which integer alternative a non-negative result is
// returned in.
GffValue storable_whole(const QString& field, GffType type, const Whole& whole, const QString& typed,
                        bool unsigned_value)
{
    const std::optional<StorableRange> range = storable_range(type);
    if (!range) throw SaveEditError(QStringLiteral("%1 is not a whole-number field").arg(field));
    // This is 2^63, the magnitude of INT64_MIN. It has no positive signed counterpart, so it is
    // matched on its own below instead of being negated.
    const std::uint64_t most_negative = std::uint64_t(INT64_MAX) + 1;
    if (whole.overflowed || (whole.negative && whole.magnitude > most_negative))
        refuse(field, type, *range, typed.trimmed());
    if (whole.negative) {
        const std::int64_t v =
            whole.magnitude == most_negative ? INT64_MIN : -std::int64_t(whole.magnitude);
        if (!range->contains(v)) refuse(field, type, *range, typed.trimmed());
        return v;
    }
    // Compared while still unsigned, so a magnitude above INT64_MAX is not mistaken for a negative
    // value.
    if (!range->contains(whole.magnitude)) refuse(field, type, *range, typed.trimmed());
    if (unsigned_value) return whole.magnitude;
    return std::int64_t(whole.magnitude);
}

GffValue storable_real(const QString& field, GffType type, double value, const QString& typed)
{
    const bool single = type == GffType::Float;
    const double largest = single ? double(std::numeric_limits<float>::max()) : std::numeric_limits<double>::max();
    const QString text = typed.trimmed();
    // A text with a non-zero digit before its exponent names a value that is not 0.
    const QString mantissa = text.section(QLatin1Char('e'), 0, 0, QString::SectionCaseInsensitiveSeps);
    // Only the part before the exponent counts: "0e5" is truly zero despite its 5.
    const bool names_nonzero = std::any_of(mantissa.begin(), mantissa.end(),
                                           [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('9'); });
    // Shows what the field would really hold: "1e-50" rounds to 0 as a Float and is refused below,
    // because the text names a value that is not 0, while "0.0" is stored.
    const double stored = single ? double(float(value)) : value;
    if (!std::isfinite(value) || std::abs(value) > largest || (stored == 0 && names_nonzero))
        throw SaveEditError(QStringLiteral("%1 must lie between %2 and %3 (a %4 field), not %5")
                                .arg(field, single ? real_text(-std::numeric_limits<float>::max())
                                                   : real_text(-std::numeric_limits<double>::max()),
                                     single ? real_text(std::numeric_limits<float>::max())
                                            : real_text(std::numeric_limits<double>::max()),
                                     QString::fromLatin1(gff_type_name(type)), text));
    if (single) return float(value);
    return value;
}

namespace
{

// Pads to at least four hexadecimal digits, so é is U+00E9, and longer codes keep all of theirs.
QString unicode_name(char32_t cp)
{
    return QStringLiteral("U+%1").arg(QString::number(cp, 16).toUpper(), 4, QLatin1Char('0'));
}

} // namespace

CodePage save_code_page(SaveEditor& editor)
{
    // The reference leads into the editor's own state, so the page is worked out on the first call
    // and later calls reuse it, even if texts have been edited in between.
    std::optional<CodePage>& page = editor.lasting_state<std::optional<CodePage>>("code page");
    if (!page) {
        // The module's texts are the fallback; the player's are used when there is a player.
        const GffStruct* texts = &editor.module_root();
        try {
            texts = &SaveEditor::player_struct(editor.module_tree());
        } catch (const SaveEditError&) {
            // A save without a player still has its module's texts.
        }
        page = gff_text::code_page_of(*texts);
    }
    return *page;
}

Bytes storable_text(SaveEditor& editor, const QString& field, const QString& text, const Bytes& like)
{
    const CodePage page = save_code_page(editor);
    if (std::optional<Bytes> bytes = gff_text::encode(text, like, page)) return *bytes;
    const std::vector<char32_t> outside = gff_text::outside_code_page(text, page);
    // Every character fits the page, yet the bytes would be taken for UTF-8. In Windows-1252, for
    // example, "Ã©" is the bytes C3 A9, which are also the UTF-8 form of "é".
    if (outside.empty())
        throw SaveEditError(
            QStringLiteral("%1 cannot be written in %2 so that it reads back as %3: its bytes "
                           "read as UTF-8")
                .arg(field, code_page_name(page), quoted(text)));
    QStringList named;
    for (char32_t cp : outside) {
        // A lone surrogate is no character that can be shown, so only its code is named; others
        // appear as, for example, "€ (U+20AC)".
        const QString shown =
            QChar::isSurrogate(cp) ? QString() : QString::fromUcs4(&cp, 1) + QLatin1Char(' ');
        named << shown + QLatin1Char('(') + unicode_name(cp) + QLatin1Char(')');
    }
    throw SaveEditError(QStringLiteral("%1 is written in the game's code page, %2, which cannot hold %3")
                            .arg(field, code_page_name(page), named.join(QStringLiteral(", "))));
}

namespace
{

QString slot_text(std::uint32_t slot)
{
    for (const EquipSlotName& s : EQUIP_SLOT_NAMES)
        if (s.bit == slot) return QString::fromLatin1(s.name);
    return QStringLiteral("slot %1").arg(slot);
}

} // namespace

// A worn item's struct type is the bit of its slot, so types are compared directly. Unknown slots
// are refused first; clashes are then gathered over all copies and reported together. Neither list
// is changed.
void check_equipment_slots(const GffList& worn, const std::vector<GffStruct>& copies)
{
    for (const GffStruct& c : copies) {
        const bool known = std::any_of(EQUIP_SLOT_NAMES.begin(), EQUIP_SLOT_NAMES.end(),
                                       [&](const EquipSlotName& s) { return s.bit == c.struct_type; });
        // A toolset file's root (struct type 4294967295) names no slot; the game would ignore it.
        if (!known)
            throw SaveEditError(
                QStringLiteral("Struct type %1 is not an equipment slot, so the game would not "
                               "equip this item. Import it into the carried inventory instead.")
                    .arg(c.struct_type));
    }
    std::set<std::uint32_t> taken;
    for (const GffStruct& s : worn.structs)
        taken.insert(s.struct_type);
    QStringList clashes;
    for (const GffStruct& c : copies) {
        if (taken.count(c.struct_type) && !clashes.contains(slot_text(c.struct_type)))
            clashes << slot_text(c.struct_type);
        // Two copies meant for the same slot clash with each other even when nothing is worn
        // there.
        taken.insert(c.struct_type);
    }
    if (!clashes.isEmpty())
        throw SaveEditError(
            QStringLiteral("That equipment slot is already worn (%1). The game equips one item per "
                           "slot, so this import would be ignored in-game. Unequip the current item "
                           "first, or import into the carried inventory instead.")
                .arg(clashes.join(QStringLiteral(", "))));
}

} // namespace quillmoor
