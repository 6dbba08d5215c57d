/*
 * Decides which advice the player gets for one added feat, and builds the feat-to-class index that
 * decision falls back on. The first match wins: unknown id, base-game feat, feat named in PRC's
 * scripts, spellbook or class member, then plain standalone. The index comes from a scan of the
 * class tables or from a cached JSON object, and is swapped in whole, so readers on other threads
 * see the old one or the new one. The background build runs the same scan off the GUI thread and
 * saves the result for a later start.
 */
#include "brinmarch/rules/prc_advisor.h"

#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/table_reader.h"
#include "brinmarch/small_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace brinmarch
{
namespace
{

// A table the reader cannot supply becomes an empty one, so loops over it find no rows and callers
// need no error path.
Table2da read_or_empty(const TableReader& reader, const QString& name)
{
    std::optional<Table2da> t = reader.read_2da(name);
    return t ? std::move(*t) : Table2da();
}

// The placeholder {cls} is filled in on copies of both texts; buckets without a class pass an
// empty name and use texts that lack the placeholder.
FeatAdvice advice(int id, const QString& label, const char* bucket, bool active, const QString& cls,
                  const QString& headline, const QString& direction)
{
    QString h = headline, d = direction;
    h.replace(QLatin1String("{cls}"), cls);
    d.replace(QLatin1String("{cls}"), cls);
    return {id, label, QString::fromLatin1(bucket), cls, active, h, d};
}

QJsonObject to_json(const std::map<int, QString>& map)
{
    QJsonObject out;
    for (const auto& [id, label] : map)
        out.insert(QString::number(id), label);
    return out;
}

// A real index names each PRC feat once or twice; far below this.
constexpr qint64 MAX_MEMBERSHIP_INDEX_BYTES = qint64(16) << 20;

// Rejects keys such as "abc" and numbers too large for an int, by the same conversion
// seed_membership uses.
bool integer_key(const QString& key)
{
    bool ok = false;
    key.toInt(&ok);
    return ok;
}

} // namespace

PrcAdvisor::PrcAdvisor(std::shared_ptr<const TableReader> reader) : m_reader(std::move(reader)) {}
PrcAdvisor::~PrcAdvisor() = default;

// Read on first use and kept for the advisor's life, even when the table came back empty; the
// returned reference stays valid that long.
const Table2da& PrcAdvisor::feats()
{
    if (!m_feats) m_feats = std::make_shared<Table2da>(read_or_empty(*m_reader, QStringLiteral("feat")));
    return *m_feats;
}

// The set of base rows is filled once. An empty set means the base table was unavailable or had no
// rows, and the id limit then decides instead.
bool PrcAdvisor::is_base(int feat_id)
{
    if (!m_base_feats) {
        m_base_feats.emplace();
        if (m_reader->has_read_base_2da())
            if (const auto base = m_reader->read_base_2da(QStringLiteral("feat")))
                for (int row : base->row_indices())
                    m_base_feats->insert(row);
    }
    if (m_base_feats->empty()) return feat_id < PRC_BASE_FEAT_COUNT;
    return m_base_feats->count(feat_id) > 0;
}

// Maps the id to its script constant, then searches two scripts for that name. The result is
// "onhit", "passive", or none when scripts cannot be read, the id has no constant, or neither
// script mentions it.
std::optional<QString> PrcAdvisor::handler_for(int feat_id)
{
    if (!m_reader->has_read_script()) return std::nullopt;
    if (!m_constants) {
        m_constants.emplace();
        // Takes plain decimal declarations: "const int FEAT_X = 3001;" stores 3001 -> "FEAT_X". A
        // number that overflows an int is dropped by the check below.
        static const QRegularExpression declaration(
            QStringLiteral("const\\s+int\\s+(FEAT_[A-Za-z0-9_]*)\\s*=\\s*([0-9]+)\\s*;"));
        const QString text =
            m_reader->read_script(QString::fromLatin1(PRC_FEAT_CONST_SCRIPT)).value_or(QString());
        for (auto it = declaration.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            bool ok = false;
            const int id = m.captured(2).toInt(&ok);
            if (ok) (*m_constants)[id] = m.captured(1); // a later declaration wins
        }
    }
    const auto name = m_constants->find(feat_id);
    if (name == m_constants->end()) return std::nullopt;
    // Loaded only once some feat has a constant. A script that cannot be read becomes empty text,
    // which no name matches.
    if (!m_handlers)
        m_handlers.emplace(m_reader->read_script(QStringLiteral("prc_feats")).value_or(QString()),
                           m_reader->read_script(QStringLiteral("prc_effect_inc")).value_or(QString()));
    // The look-arounds demand a whole identifier; without them FEAT_X would also be found inside
    // FEAT_X_2 or EPIC_FEAT_X.
    const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9_])") +
                                  QRegularExpression::escape(name->second) +
                                  QStringLiteral("(?![A-Za-z0-9_])"));
    // A name found in both scripts counts as on-hit, because this test comes first.
    if (word.match(m_handlers->first).hasMatch()) return QStringLiteral("onhit");
    if (word.match(m_handlers->second).hasMatch()) return QStringLiteral("passive");
    return std::nullopt;
}

// Order matters here: the class scan is the costly step, so it is reached only by feats that are
// neither base nor named in the two scripts.
FeatAdvice PrcAdvisor::advise(int feat_id)
{
    const Table2da& table = feats();
    const auto row = table.row(feat_id);
    if (!row)
        return advice(
            feat_id, {}, "unknown", false, {}, QStringLiteral("Not in this install's feat table."),
            QStringLiteral("The id is not in feat.2da for the haks this save uses, so nothing can be said "
                           "about it."));
    QString label = cell_at(*row, first_column_ci(table, u"LABEL")).toString();
    if (Table2da::is_unset(label)) label.clear();
    label.replace(u'_', u' ');
    // A feat counts as active when its row names a spell, whichever bucket it lands in.
    const bool active = !Table2da::is_unset(cell_at(*row, first_column_ci(table, u"SPELLID")));

    if (is_base(feat_id))
        return advice(
            feat_id, label, "base", active, {},
            QStringLiteral("Base-game feat \u2014 the engine handles it."),
            QStringLiteral("Edits cleanly and takes effect when the save loads; PRC is not involved."));
    if (const auto handler = handler_for(feat_id)) {
        if (*handler == u"onhit")
            return advice(
                feat_id, label, "standalone", active, {},
                QStringLiteral("On-hit / on-equip feat wired by PRC on re-evaluation."),
                QStringLiteral("Works from your feat list, but PRC wires the effect when it re-evaluates you "
                               "\u2014 re-enter the module and re-equip your weapon."));
        return advice(
            feat_id, label, "standalone", active, {},
            QStringLiteral("Passive feat \u2014 PRC reads it live."),
            QStringLiteral("Works from your feat list; the effect applies as soon as the save loads, nothing "
                           "else to do."));
    }
    // The maps themselves: the JSON form is only for the cache file.
    if (const auto m = build_membership(nullptr)) {
        // Looked up before the class map, since a feat can be in both; one listed in a class's
        // spell table must get the warning that adding the feat is not enough.
        if (const auto it = m->spellbook.find(feat_id); it != m->spellbook.end())
            return advice(
                feat_id, label, "spellbook", active, it->second,
                QStringLiteral("Spellbook ability, cast through the {cls} spellbook."),
                QStringLiteral("A feat-add can't grant this. PRC builds the spellbook at level-up from the "
                               "class's spell list, into its own persistent store \u2014 the feat list never "
                               "populates it. Gain it in-game via the {cls} class."));
        if (const auto it = m->by_class.find(feat_id); it != m->by_class.end())
            return advice(
                feat_id, label, "class", active, it->second, QStringLiteral("Class feature of {cls}."),
                QStringLiteral("Its effect is keyed on the {cls} class, not the feat alone. Add the {cls} "
                               "class levels too, then re-enter the module so PRC re-evaluates you."));
    }
    return advice(
        feat_id, label, "standalone", active, {},
        QStringLiteral("Standalone feat \u2014 not a class feature or a spellbook ability."),
        QStringLiteral("PRC (or the base game) reads this from your feat list. A passive feat applies at "
                       "once; a PRC on-hit or on-equip feat is wired when PRC next re-evaluates you, so "
                       "re-enter the module and re-equip your weapon."));
}

// Copies the shared pointer under the short lock. The caller's copy keeps its maps alive and
// unchanged even if another index is published meanwhile.
std::shared_ptr<const PrcAdvisor::Membership> PrcAdvisor::membership() const
{
    std::lock_guard lock(m_publish_lock);
    return m_membership;
}

bool PrcAdvisor::membership_ready() const
{
    return membership() != nullptr;
}

// Returns null only when `stop` was set before the scan ended; with a null `stop` it runs to the
// end. Callers that arrive during a scan wait for it rather than start their own.
std::shared_ptr<const PrcAdvisor::Membership> PrcAdvisor::build_membership(const std::atomic<bool>* stop)
{
    // Tested before taking the scan lock, so a ready index is returned without waiting behind a
    // scan still running.
    if (auto ready = membership()) return ready;
    std::lock_guard lock(m_membership_lock);
    if (auto ready = membership()) return ready; // another thread finished while we waited
    const auto stopped = [stop] { return stop && stop->load(); };

    auto built = std::make_shared<Membership>();
    const Table2da classes = read_or_empty(*m_reader, QStringLiteral("classes"));
    const auto label_col = first_column_ci(classes, u"Label");
    const auto feats_col = first_column_ci(classes, u"FeatsTable");
    QList<int> rows = classes.row_indices();
    // Ascending row order makes the result repeatable. Because emplace keeps an existing entry, a
    // feat listed by class rows 12 and 30 is credited to row 12.
    std::sort(rows.begin(), rows.end());
    for (int index : rows) {
        if (stopped()) return nullptr;
        const Table2da::RowView row = *classes.row(index);
        const QStringView feats_table = cell_at(row, feats_col);
        if (Table2da::is_unset(feats_table)) continue;
        const QString label = cell_at(row, label_col).toString().replace(u'_', u' ');
        const QString name = feats_table.toString();
        const Table2da ft = read_or_empty(*m_reader, name.toLower());
        const auto index_col = first_column_ci(ft, u"FeatIndex");
        for (const Table2da::RowView r : ft)
            if (const auto id = parse_int_cell(cell_at(r, index_col))) built->by_class.emplace(*id, label);
        // The spell table's name is derived from the feat table's: "CLS_FEAT_Foo" loses its
        // nine-character prefix and becomes "cls_spell_foo". Tables named otherwise add nothing to
        // the spellbook map.
        if (name.toUpper().startsWith(QLatin1String("CLS_FEAT_"))) {
            if (stopped()) return nullptr;
            const Table2da spells =
                read_or_empty(*m_reader, QStringLiteral("cls_spell_") + name.mid(9).toLower());
            const auto id_col = first_column_ci(spells, u"FeatID");
            for (const Table2da::RowView r : spells)
                if (const auto id = parse_int_cell(cell_at(r, id_col))) built->spellbook.emplace(*id, label);
        }
    }
    // Taken while the scan lock is still held, so the order is scan lock, then publish lock;
    // taking them the other way round elsewhere could deadlock.
    std::lock_guard publish(m_publish_lock);
    m_membership = built; // both maps at once
    return m_membership;
}

// An empty object means the scan was stopped. A finished scan has both members even if its maps
// are empty, and PrcIndexBuild relies on that difference.
QJsonObject PrcAdvisor::membership_index(const std::atomic<bool>* stop)
{
    const auto m = build_membership(stop);
    if (!m) return {};
    QJsonObject out;
    out.insert(QStringLiteral("class"), to_json(m->by_class));
    out.insert(QStringLiteral("spellbook"), to_json(m->spellbook));
    return out;
}

// Replaces whatever index is current, and later builds return it without scanning, even if it
// holds no feats. It does not take the scan lock, so a scan already running overwrites the seed
// when it publishes.
void PrcAdvisor::seed_membership(const QJsonObject& index)
{
    auto seeded = std::make_shared<Membership>();
    const auto fill = [](const QJsonValue& value, std::map<int, QString>& into) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool ok = false;
            const int id = it.key().toInt(&ok);
            if (ok && it.value().isString()) into.emplace(id, it.value().toString());
        }
    };
    fill(index.value(QStringLiteral("class")), seeded->by_class);
    fill(index.value(QStringLiteral("spellbook")), seeded->spellbook);
    std::lock_guard publish(m_publish_lock);
    m_membership = std::move(seeded);
}

// Identifies a hak stack by file name, size and modification time, without reading contents.
// Folders are left out, and the order of the stack changes the result.
QString hak_fingerprint(const QStringList& hak_paths)
{
    QStringList parts;
    for (const QString& path : hak_paths) {
        const QFileInfo info(path);
        if (info.exists() && info.lastModified().isValid())
            parts << QStringLiteral("%1:%2:%3")
                         .arg(info.fileName())
                         .arg(info.size())
                         .arg(info.lastModified().toSecsSinceEpoch());
        else
            parts << info.fileName() + QStringLiteral(":?");
    }
    const QByteArray digest =
        QCryptographicHash::hash(parts.join(u'|').toUtf8(), QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(digest.left(16));
}

// Checks the shape only: either member may be absent, but one that is present must be an object
// with integer keys. Values are not checked here; seed_membership skips those that are not
// strings.
std::optional<QJsonObject> load_membership_index(const QString& path)
{
    // Far larger than any real index: a huge file, or a pipe, is not a cache this program wrote.
    const SmallFile read = read_small_file(path, MAX_MEMBERSHIP_INDEX_BYTES);
    if (!read.bytes) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*read.bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject object = doc.object();
    for (const char* member : {"class", "spellbook"}) {
        if (!object.contains(QLatin1String(member))) continue;
        const QJsonValue value = object.value(QLatin1String(member));
        if (!value.isObject()) return std::nullopt;
        const QJsonObject map = value.toObject();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!integer_key(it.key())) return std::nullopt;
    }
    return object;
}

void save_membership_index(const QString& path, const QJsonObject& index)
{
    // The result is not checked, as a folder that could not be made shows up when the open below
    // fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit, so a reader never
    // meets a half-written index.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(index).toJson(QJsonDocument::Compact));
    file.commit(); // a failed write leaves the old file, or none
}

PrcIndexBuild::PrcIndexBuild(std::shared_ptr<PrcAdvisor> advisor, QString cache_path)
{
    // The job holds its own reference to the advisor but only a bare `this`, which is why the
    // object cannot be copied and must wait for the job before it dies.
    m_job.start([this, advisor = std::move(advisor), cache_path = std::move(cache_path)] {
        try {
            const QJsonObject index = advisor->membership_index(&m_stop);
            // A stop that arrives after the scan has published still skips the file; the index in
            // memory remains usable.
            if (!m_stop && !index.isEmpty() && !cache_path.isEmpty())
                save_membership_index(cache_path, index);
        } catch (...) {
            // the index stays not ready; the next request builds it again
        }
        // Reached after success, stop and exception alike, so finished() says the job is over, not
        // that an index exists.
        m_finished = true;
    });
}

// The flag goes first, so the wait lasts at most until the scan's next check, or until a file
// write already begun is done.
PrcIndexBuild::~PrcIndexBuild()
{
    stop();
    join();
}

void PrcIndexBuild::join()
{
    m_job.wait();
}

} // namespace brinmarch
