/*
 * Finds item powers whose script, named after the item's tag, resolves nowhere, looks for that
 * script in other archives and packs what it finds into a hak listed by the module.
 * rescue_snapshot copies what is needed out of the editor, and scan_for_rescue works from that
 * copy alone to give orphans and matches. A match is tier 1 when a script of that name was found
 * and tier 2 when just a branch in a dispatcher was. port_branch can turn a branch into a compiled
 * tier 1 match, and apply_rescue writes the rescuable ones. Script names are compared in lower
 * case throughout.
 */
#include "quillmoor/edits/power_rescue.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/item_properties.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/save/safe_resref.h"
#include "quillmoor/scripts/script_port.h"
#include "quillmoor/session/save_editor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace quillmoor
{

using brinmarch::Bytes;
using brinmarch::ErfReader;
using brinmarch::ErfResource;
using brinmarch::GffList;
using brinmarch::GffStruct;

namespace
{

const QString ONHIT_LABEL = QStringLiteral("On Hit: Unique Power");
const QString UNIQUE_POWER_LABEL = QStringLiteral("Unique Power");
// The length limit of a resource name. The {1,16} in tag_test states the same limit and must
// change with it.
constexpr int MAX_SCRIPT_NAME = 16;

// GetTag's argument, one level of calls deep: the usual test is GetTag(GetItemActivated()) == "x".
const QString TAG_CALL = QStringLiteral("GetTag\\s*\\((?:[^()]|\\([^()]*\\))*\\)");

// A dispatcher's test of an item's tag against a script name in quotes.
const QRegularExpression& tag_test()
{
    // Capture 1 is the quoted name. The pattern is static, so it is built once and not for each
    // script read.
    static const QRegularExpression re(
        TAG_CALL + QStringLiteral("\\s*==\\s*\"([A-Za-z0-9_]{1,16})\""),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool is_name_char(char c)
{
    // Plain ASCII ranges keep the answer free of the locale, and bytes above 127 count as
    // separators even where char is signed.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Runs of 2 to 16 name characters, lower-cased, each once: compiled scripts carry the names of
// the scripts they run as plain text. A longer run is read in pieces of 16.
QStringList name_tokens(const QByteArray& bytes)
{
    QStringList out;
    QSet<QString> seen;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (!is_name_char(bytes[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && is_name_char(bytes[end]))
            ++end;
        // A run of 35 characters gives pieces of 16, 16 and 3; one of 33 gives two pieces, and the
        // single character left over is dropped.
        for (qsizetype start = i; start < end; start += MAX_SCRIPT_NAME) {
            const qsizetype len = std::min<qsizetype>(MAX_SCRIPT_NAME, end - start);
            if (len < 2) break;
            const QString name = QString::fromLatin1(bytes.mid(start, len)).toLower();
            if (!seen.contains(name)) {
                seen.insert(name);
                out << name;
            }
        }
        i = end;
    }
    return out;
}

QList<ErfResource> readable_resources(ErfReader& reader, const QString& path)
{
    // A missing file and an unreadable one both give an empty list, so one bad archive does not
    // stop a scan.
    if (!QFileInfo(path).isFile()) return {};
    try {
        return reader.list_resources(path);
    } catch (const std::exception&) {
        return {}; // a list that cannot be read is skipped
    }
}

// One source archive's scripts by lower-cased resref, the first of a name winning, and the
// compiled bytes read so far.
struct SourceIndex {
    QString path;
    QString name;
    QHash<QString, ErfResource> ncs;
    QList<ErfResource> nss; // in key-list order, each name once
    QSet<QString> nss_names;
    // Several tags may need the same script, so its bytes are read from the archive once and kept
    // as long as the index.
    QHash<QString, QByteArray> ncs_bytes;

    bool has_ncs(const QString& script) const { return ncs.contains(script); }

    // Call it only for a script has_ncs knows, since value() gives an empty resource for any
    // other. A failed read throws and leaves nothing in the cache.
    QByteArray compiled(ErfReader& reader, const QString& script)
    {
        if (auto it = ncs_bytes.constFind(script); it != ncs_bytes.cend()) return it.value();
        QByteArray bytes = reader.read_resource_bytes(path, ncs.value(script));
        ncs_bytes.insert(script, bytes);
        return bytes;
    }
};

std::optional<SourceIndex> index_source(ErfReader& reader, const QString& path)
{
    const QList<ErfResource> resources = readable_resources(reader, path);
    SourceIndex index;
    index.path = path;
    index.name = QFileInfo(path).fileName();
    QSet<QString>& nss_names = index.nss_names;
    for (const ErfResource& r : resources) {
        const QString name = r.resref.toLower();
        if (r.res_type == RES_TYPE_NCS) {
            // A later resource of the same name is ignored, so the choice follows the archive's
            // own list order.
            if (!index.ncs.contains(name)) index.ncs.insert(name, r);
        } else if (r.res_type == RES_TYPE_NSS && !nss_names.contains(name)) {
            nss_names.insert(name);
            index.nss << r;
        }
    }
    // An archive without scripts, or one that could not be listed, gives no index, and the search
    // passes over it.
    if (index.ncs.isEmpty() && index.nss.isEmpty()) return std::nullopt;
    return index;
}

// The compiled scripts `root` runs that the source holds and the save lacks, by name.
std::map<QString, QByteArray> dependency_closure(SourceIndex& source, ErfReader& reader, const QString& root,
                                                 const QByteArray& root_bytes,
                                                 const ScriptResolved& is_resolved)
{
    std::map<QString, QByteArray> closure;
    // The root counts as seen from the start, so it never appears in its own closure and scripts
    // that run each other cannot loop.
    QSet<QString> seen{root};
    std::vector<QByteArray> queue{root_bytes};
    while (!queue.empty()) {
        const QByteArray bytes = std::move(queue.back());
        queue.pop_back();
        for (const QString& name : name_tokens(bytes)) {
            // A token is only a candidate, since any text in the bytes may look like a name. It
            // counts when the source holds a compiled script so called.
            if (seen.contains(name) || !source.has_ncs(name)) continue;
            // A script that already resolves is neither copied nor followed further. Without a
            // resolver, each one the source holds is copied.
            if (is_resolved && is_resolved(name)) continue;
            seen.insert(name);
            QByteArray dep = source.compiled(reader, name);
            closure[name] = dep;
            // The script's own bytes are searched in turn: if the root runs a and a runs b, both
            // end up in the closure.
            queue.push_back(std::move(dep));
        }
    }
    return closure;
}

} // namespace

QString script_name_for_tag(const QString& tag)
{
    // The tag MyVeryLongItemTagName gives myverylongitemta. Tags that agree in their first 16
    // characters therefore share one script.
    return tag.trimmed().toLower().left(MAX_SCRIPT_NAME);
}

bool tagbased_scripting_enabled(const GffStruct* module_root)
{
    // A null root or a module without variables counts as switched off.
    if (!module_root) return false;
    const GffList* vars = module_root->get_list("VarTable");
    if (!vars) return false;
    for (const GffStruct& v : vars->structs) {
        const Bytes* name = v.get_bytes("Name");
        if (!name ||
            (*name != "X2_SWITCH_ENABLE_TAGBASED_SCRIPTS" && *name != "X2_L_ENABLE_TAGBASED_SCRIPTS"))
            continue;
        // The value may be stored as a number or as text. Text that is no number reads as 0 and so
        // counts as off.
        std::int64_t value = 0;
        if (const std::optional<std::int64_t> number = v.get_int("Value")) {
            value = *number;
        } else if (const Bytes* text = v.get_bytes("Value")) {
            value = text->trimmed().toLongLong();
        }
        // One matching entry equal to 1 is enough; an earlier entry with another value does not
        // end the search.
        if (value == 1) return true;
    }
    return false;
}

const SubtypeLabels& activate_subtype_labels()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const SubtypeLabels labels = [] {
        SubtypeLabels out;
        for (const auto& entry : brinmarch::ACTIVATE_ITEM_SUBTYPES)
            out.emplace(entry.id, QString::fromUtf8(entry.name));
        return out;
    }();
    return labels;
}

std::vector<OrphanPower> find_orphans(const std::vector<EditableItem>& items,
                                      const ScriptResolved& is_resolved, const SubtypeLabels& names)
{
    std::vector<OrphanPower> out;
    for (const EditableItem& item : items) {
        // An item without a tag names no script, so it cannot be missing one.
        if (item.tag.isEmpty()) continue;
        const QString script = script_name_for_tag(item.tag);
        for (const EditableProperty& p : item.properties) {
            // Each such property gives its own orphan, so an item with two powers appears twice
            // with the same tag and script. A null resolver makes every one of them an orphan.
            if (!brinmarch::is_tag_script_power(p.prop) || (is_resolved && is_resolved(script))) continue;
            QString label = ONHIT_LABEL;
            // On-hit powers share one label. The others are named by subtype, with a general label
            // for a subtype the table lacks.
            if (!brinmarch::is_onhit_unique_power(p.prop)) {
                const auto it = names.find(p.prop.subtype);
                label = it == names.end() ? UNIQUE_POWER_LABEL : it->second;
            }
            out.push_back({item.path, item.name, item.tag, script, p.index, label});
        }
    }
    return out;
}

ScriptResolved make_resolver(const std::optional<QString>& save_archive, const QStringList& hak_paths,
                             ErfReader& reader, std::shared_ptr<const brinmarch::KeyBifReader> base_game)
{
    // The archives are read here, once. The returned function keeps just the names and the base
    // game's index, so it may outlive the reader, but it does not see later changes to the
    // archives.
    auto names = std::make_shared<QSet<QString>>();
    QStringList archives = hak_paths;
    if (save_archive) archives.prepend(*save_archive);
    for (const QString& path : archives)
        for (const ErfResource& r : readable_resources(reader, path))
            if (r.res_type == RES_TYPE_NCS) names->insert(r.resref.toLower());
    return [names, base = std::move(base_game)](const QString& script) {
        const QString name = script.toLower();
        if (names->contains(name)) return true;
        return base && base->resource_id(name, RES_TYPE_NCS).has_value();
    };
}

std::vector<SourceMatch> search_sources_many(const QStringList& tags, const QStringList& sources,
                                             const ScriptResolved& is_resolved, ErfReader* shared_reader)
{
    ErfReader own_reader;
    ErfReader& reader = shared_reader ? *shared_reader : own_reader;

    // Each distinct tag is answered once, in the order it was first given, whatever source its
    // match comes from.
    QStringList order;
    QHash<QString, QString> script_of;
    for (const QString& tag : tags) {
        if (script_of.contains(tag)) continue;
        order << tag;
        script_of.insert(tag, script_name_for_tag(tag));
    }
    // A tag whose script could not be a resource of its own is never looked for.
    QStringList searched;
    for (const QString& tag : order)
        if (is_safe_resref(script_of.value(tag))) searched << tag;

    // The best match of each kind is kept until all sources are read, because a compiled script in
    // a later source beats source text or a branch in an earlier one. Within one kind the earlier
    // source wins.
    std::map<QString, SourceMatch> compiled, source_only, branch;
    for (const QString& path : sources) {
        std::optional<SourceIndex> source = index_source(reader, path);
        if (!source) continue;
        QStringList wanted;
        for (const QString& tag : searched) {
            // A compiled match is final, so later sources are not asked about that tag.
            if (compiled.count(tag)) continue;
            const QString script = script_of.value(tag);
            if (source->has_ncs(script)) {
                SourceMatch m{tag, script, 1, source->name};
                const QByteArray root = source->compiled(reader, script);
                m.scripts[{script, RES_TYPE_NCS}] = root;
                // The closure leaves the root out, which is why the root is stored separately just
                // above.
                for (auto& [name, bytes] : dependency_closure(*source, reader, script, root, is_resolved))
                    m.scripts[{name, RES_TYPE_NCS}] = std::move(bytes);
                m.notes
                    << QStringLiteral("copied %1 script(s) from %2").arg(m.scripts.size()).arg(source->name);
                compiled.emplace(tag, std::move(m));
                continue;
            }
            // This does not end the tag's turn: it stays open to a compiled script in a later
            // source, and to a branch.
            if (!source_only.count(tag) && source->nss_names.contains(script)) {
                SourceMatch m{tag, script, 1, source->name};
                m.needs_compile = true;
                m.notes << QStringLiteral("only source %1.nss found in %2 — needs compiling")
                               .arg(script, source->name);
                source_only.emplace(tag, std::move(m));
            }
            if (!branch.count(tag)) wanted << tag;
        }
        // Reading every source script is the slow part, so it is left out when no tag still lacks
        // a branch or the archive holds no source.
        if (wanted.isEmpty() || source->nss.isEmpty()) continue;

        QHash<QString, QString> tag_of_script;
        for (const QString& tag : wanted)
            tag_of_script.insert(script_of.value(tag), tag);
        // Counts the scripts still without a branch, so reading can stop as soon as each has one.
        qsizetype left = tag_of_script.size();
        for (const ErfResource& r : source->nss) {
            if (left == 0) break;
            const QByteArray bytes = reader.read_resource_bytes(source->path, r);
            // A plain byte test spares the regular expression on scripts that never ask for a tag.
            if (!bytes.toLower().contains("gettag")) continue;
            const QString text = QString::fromLatin1(bytes);
            QRegularExpressionMatchIterator it = tag_test().globalMatch(text);
            while (it.hasNext()) {
                const QString name = it.next().captured(1).toLower();
                const auto wanted_it = tag_of_script.constFind(name);
                // The first dispatcher to test a name keeps it, also when one script tests the
                // same name twice.
                if (wanted_it == tag_of_script.cend() || branch.count(wanted_it.value())) continue;
                SourceMatch m{wanted_it.value(), name, 2, source->name};
                m.dispatcher = r.resref;
                m.branch_source = extract_branch(text, name);
                m.notes
                    << QStringLiteral(
                           "behaviour is a branch inside %1 in %2 — needs a compiled port (manual review)")
                           .arg(r.resref, source->name);
                branch.emplace(wanted_it.value(), std::move(m));
                --left;
            }
        }
    }

    std::vector<SourceMatch> out;
    for (const QString& tag : order) {
        // The order of these tests is the preference: compiled, then source of the script's own,
        // then a dispatcher's branch.
        if (auto it = compiled.find(tag); it != compiled.end()) {
            out.push_back(std::move(it->second));
        } else if (auto so = source_only.find(tag); so != source_only.end()) {
            out.push_back(std::move(so->second));
        } else if (auto br = branch.find(tag); br != branch.end()) {
            out.push_back(std::move(br->second));
        } else {
            // A tag found nowhere still gets an entry, holding just the tag and its script name,
            // so each distinct tag has a result.
            out.push_back(SourceMatch{tag, script_of.value(tag)});
        }
    }
    return out;
}

SourceMatch search_sources(const QString& tag, const QStringList& sources, const ScriptResolved& is_resolved,
                           ErfReader* reader)
{
    // One tag gives exactly one match, so front() has an element to return.
    return search_sources_many({tag}, sources, is_resolved, reader).front();
}

QString extract_branch(const QString& text, const QString& script_name)
{
    // The name is escaped to be matched literally. Case is ignored because callers pass it
    // lower-cased while the script may spell it otherwise.
    const QRegularExpression re(
        TAG_CALL + QStringLiteral("\\s*==\\s*\"%1\"").arg(QRegularExpression::escape(script_name)),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return {};
    const qsizetype start = m.capturedStart();
    const qsizetype end = m.capturedEnd();
    // The next brace after the test is taken as the start of its block, even if it stands on a
    // later line.
    const qsizetype open = text.indexOf(QLatin1Char('{'), end);
    if (open < 0) {
        // With no brace to follow, the result is a plain window of text, from 40 characters before
        // the test to 400 after it, cut at the start of the script if need be.
        const qsizetype from = std::max<qsizetype>(0, start - 40);
        return text.mid(from, end + 400 - from);
    }
    // The block ends where the depth returns to zero: "{ a { b } }" goes 1, 2, 1, 0. Braces inside
    // strings or comments are counted like others.
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('{')) {
            ++depth;
        } else if (text[i] == QLatin1Char('}') && --depth == 0) {
            // The result should begin at the if that holds the test. start - 2 is the last place
            // where those two letters fit before the test, and a smaller start must be kept out
            // because a negative position counts from the end of the text.
            const qsizetype if_at = start >= 2 ? text.lastIndexOf(QLatin1String("if"), start - 2) : -1;
            const qsizetype from = if_at >= 0 ? if_at : start;
            return text.mid(from, i + 1 - from);
        }
    }
    // The braces never balanced, so the text is cut 400 characters after the test.
    return text.mid(start, end + 400 - start);
}

ScriptSources gather_nss_sources(const QStringList& archives, ErfReader* shared_reader)
{
    ErfReader own_reader;
    ErfReader& reader = shared_reader ? *shared_reader : own_reader;
    ScriptSources out;
    QSet<QString> seen;
    for (const QString& path : archives) {
        for (const ErfResource& r : readable_resources(reader, path)) {
            if (r.res_type != RES_TYPE_NSS) continue;
            const QString name = r.resref.toLower();
            // The first archive to hold a name wins, so the order of the archives decides which
            // text a port is compiled against.
            if (seen.contains(name)) continue;
            seen.insert(name);
            // Latin-1 gives one character for each byte, so no byte is lost. Unlike a failed
            // listing, a failed read is not caught here.
            out.append({name, QString::fromLatin1(reader.read_resource_bytes(path, r))});
        }
    }
    return out;
}

SourceMatch rescuable_from_compile(const SourceMatch& match, const QByteArray& ncs,
                                   const QStringList& includes)
{
    SourceMatch out = match;
    // These changes move the match from a branch needing work to a finished script. The compiled
    // bytes are filed under the tag's script name, not the dispatcher's, since that is the name
    // the item looks for.
    out.tier = 1;
    out.needs_compile = false;
    // The scripts and the notes are replaced, not added to, so nothing from the search stays in
    // the result.
    out.scripts = {{{match.script_name, RES_TYPE_NCS}, ncs}};
    QString extra;
    if (!includes.isEmpty()) extra = QStringLiteral(" (+%1 include)").arg(includes.size());
    out.notes = QStringList{QStringLiteral("compiled from ") + match.dispatcher + extra};
    return out;
}

RescueSnapshot rescue_snapshot(SaveEditor& editor, const QString& hak_folder)
{
    RescueSnapshot out;
    // Everything the scan needs from the editor is taken here; scan_for_rescue itself has no
    // editor to ask.
    out.items = player_items(editor);
    out.tagbased = tagbased_scripting_enabled(&editor.module_root());
    out.sav_path = editor.save().sav_path();
    // Without a folder no hak can be found, so the scan resolves scripts through the save and the
    // base game alone.
    if (hak_folder.isEmpty()) return out;
    const QDir dir(hak_folder);
    for (const QString& name : module_hak_names(editor)) {
        // The name comes from the save: only a plain resref may become a path.
        if (!is_safe_resref(name.toLower())) continue;
        // The name is tried as written and then in lower case, for file systems that tell the two
        // apart. The break keeps one file from being listed twice where they do not.
        for (const QString& file : {name + QStringLiteral(".hak"), name.toLower() + QStringLiteral(".hak")}) {
            const QString path = dir.filePath(file);
            if (QFileInfo(path).isFile()) {
                out.save_haks << path;
                break;
            }
        }
    }
    return out;
}

RescueScan scan_for_rescue(const RescueSnapshot& snapshot, const QStringList& sources,
                           std::shared_ptr<const brinmarch::KeyBifReader> base_game, ErfReader* shared_reader)
{
    ErfReader own_reader;
    ErfReader& reader = shared_reader ? *shared_reader : own_reader;
    RescueScan out;
    out.tagbased = snapshot.tagbased;
    const ScriptResolved resolved =
        make_resolver(snapshot.sav_path, snapshot.save_haks, reader, std::move(base_game));
    out.orphans = find_orphans(snapshot.items, resolved);
    // With nothing missing, the sources are never opened.
    if (out.orphans.empty()) return out;
    QStringList tags;
    for (const OrphanPower& o : out.orphans)
        tags << o.tag;
    // Two powers on one tag give two orphans but one match, so the lists pair up by tag and not by
    // position.
    out.matches = search_sources_many(tags, sources, resolved, &reader);
    return out;
}

QStringList rescue_sources(const QString& user_folder)
{
    QStringList out;
    // Modules come before haks, and the search favours earlier sources, so a script held by both
    // is taken from the module.
    for (const auto& [sub, filter] : {std::pair{"modules", "*.mod"}, std::pair{"hak", "*.hak"}}) {
        const QDir dir(QDir(user_folder).filePath(QLatin1String(sub)));
        QStringList names = dir.entryList({QLatin1String(filter)}, QDir::Files, QDir::NoSort);
        // Sorting by plain string comparison makes the order, and with it the chosen source, the
        // same whatever the file system or locale.
        std::sort(names.begin(), names.end());
        for (const QString& name : names)
            out << dir.filePath(name);
    }
    return out;
}

PortOutcome port_branch(const SourceMatch& match, const QString& modules_folder, const QStringList& hak_paths,
                        const CompileFunction& compile, const CompileControl* control, ErfReader* reader)
{
    QStringList pool;
    // The origin is a file name from a folder listing; a hak origin names no module.
    if (!match.origin.isEmpty() && QFileInfo(match.origin).fileName() == match.origin) {
        const QString module = QDir(modules_folder).filePath(match.origin);
        if (QFileInfo(module).isFile()) pool << module;
    }
    // The module goes first, so its scripts win over haks' scripts of the same name.
    pool << hak_paths;
    const ScriptLibrary library = std::make_shared<const ScriptSources>(gather_nss_sources(pool, reader));
    // The branch may use what its dispatcher declares at its top; the dispatcher itself is never
    // an include of its own port, or its main would come twice.
    PortBranch branch(match.branch_source);
    for (const auto& [name, text] : *library) {
        if (name.compare(match.dispatcher, Qt::CaseInsensitive) == 0) {
            // Only the declarations are handed over, and a dispatcher absent from the pool leaves
            // the branch without any.
            branch.declarations = dispatcher_declarations(text);
            break;
        }
    }
    const CompileResult result = resolve_and_compile(branch, build_symbol_index(*library, match.dispatcher),
                                                     library, compile, control);
    // The outcome holds either a finished match or an error summary, never both.
    if (result.ok()) return {rescuable_from_compile(match, *result.ncs, result.includes), {}};
    return {std::nullopt, port_error_summary(result.error, branch, result.error_includes)};
}

QString rescue_hak_name_for(const QString& save_folder_name)
{
    // The name depends on the save folder's name alone, so repeated rescues of one save use the
    // same hak. Five characters and eight hex digits make 13, within the 16 a resource name may
    // have.
    const QByteArray digest = QCryptographicHash::hash(save_folder_name.toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("hmpw_") + QString::fromLatin1(digest.toHex().left(8));
}

HakWriter rescue_haks(const QString& hak_folder)
{
    // The pattern describes the names rescue_hak_name_for makes, with .hak added, so the two must
    // change together.
    return HakWriter(hak_folder, RESCUE_MANIFEST, QStringLiteral("hmpw_[0-9a-f]{8}\\.hak"));
}

RescueSummary apply_rescue(SaveEditor& editor, const std::vector<SourceMatch>& matches,
                           const QString& hak_folder, const QString& hak_name, const QString& where)
{
    RescueSummary summary;
    std::vector<brinmarch::HakEntry> entries;
    // Positions are kept instead of pointers, because entries may move in memory as the vector
    // grows.
    std::map<ScriptKey, size_t> entry_of;
    for (const SourceMatch& m : matches) {
        // A match that still needs work is reported in the notes and does not stop the others.
        if (!m.auto_rescuable()) {
            summary.notes << QStringLiteral("%1: not auto-rescuable (tier %2%3)")
                                 .arg(m.tag)
                                 .arg(m.tier)
                                 .arg(m.needs_compile ? QStringLiteral(", needs compiling") : QString());
            continue;
        }
        for (const auto& [key, bytes] : m.scripts) {
            // Two powers may depend on the same script. It goes into the hak once, with the bytes
            // of the later match.
            if (auto it = entry_of.find(key); it != entry_of.end()) {
                entries[it->second].data = bytes;
            } else {
                entry_of.emplace(key, entries.size());
                entries.push_back({key.first, key.second, bytes});
            }
        }
        ++summary.powers;
    }
    // Returning here leaves the disk and the module alone and opens no undo step.
    if (entries.empty()) return summary;

    const HakWriter haks = rescue_haks(hak_folder);
    // The mark is taken before any change, so both handlers can return the editor to this point.
    const SaveEditor::Mark mark = editor.mark();
    const SaveEditor::Flow flow(editor); // one undo step
    // Set once the write has succeeded, which tells the handlers whether there is a file to put
    // back.
    std::optional<HakWriter::Previous> written;
    try {
        // Refused before anything is written, so no hak is left that nothing lists.
        check_hak_list_extendable(editor);
        const QString file_name = hak_name + QStringLiteral(".hak");
        // An earlier run's powers resolve through this hak now, so its scripts must stay.
        written = haks.write(file_name, entries, true);
        haks.record({file_name});
        // The module names the hak only after the file exists and is recorded. A failure here
        // undoes the file as well as the edit.
        add_module_hak(editor, hak_name, where);
        summary.hak = file_name;
        summary.scripts = int(entries.size());
    } catch (const std::exception& e) {
        // The editor is rolled back first, then the file. The result of the restore goes along
        // with the original error, so a failure to put the file back can be reported too.
        editor.rollback_to(mark);
        if (written) rethrow_with_restore(e, haks.restore(*written));
        throw;
    } catch (...) {
        editor.rollback_to(mark);
        // The same steps for an exception that is not a std::exception and so has no message to
        // pass on.
        if (written) rethrow_with_restore(haks.restore(*written));
        throw;
    }
    return summary;
}

QStringList rescue_hak_manifest(const QString& hak_folder)
{
    return rescue_haks(hak_folder).manifest();
}

int remove_rescue_haks(const QString& hak_folder)
{
    // Goes through the same writer settings as apply_rescue, so both work from one manifest and
    // one name pattern.
    return rescue_haks(hak_folder).remove_all();
}

} // namespace quillmoor
