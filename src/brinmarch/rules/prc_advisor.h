#pragma once

#include "brinmarch/background.h"
#include "brinmarch/game_data/character_reference.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace brinmarch
{

class TableReader;
class Table2da;

inline constexpr int PRC_BASE_FEAT_COUNT = BASE_GAME_FEAT_COUNT; // ids below count as base when the base table is unreadable
inline constexpr const char* PRC_FEAT_CONST_SCRIPT = "prc_feat_const";

struct FeatAdvice {
    int feat_id = 0;
    QString label;
    QString bucket; // "unknown", "base", "standalone", "spellbook" or "class"
    QString class_name;
    bool active = false;
    QString headline;
    QString direction;
};

// Says whether a feat added to the feat list takes effect under PRC, and what else the player must do.
// Shared-owned: a background index build keeps its own reference, so the advisor outlives it.
class PrcAdvisor : public std::enable_shared_from_this<PrcAdvisor>
{
public:
    explicit PrcAdvisor(std::shared_ptr<const TableReader> reader);
    ~PrcAdvisor();

    // GUI thread. May build the class index, and so wait for a background build.
    FeatAdvice advise(int feat_id);

    bool membership_ready() const;
    // Builds the index when needed; {"class": {...}, "spellbook": {...}} keyed by feat id. With `stop`
    // set during the scan, the scan ends between tables, nothing is published and the result is empty.
    QJsonObject membership_index(const std::atomic<bool>* stop = nullptr);
    // Fills the index from a cache object without scanning; members that are not integers are skipped.
    void seed_membership(const QJsonObject& index);

private:
    struct Membership {
        std::map<int, QString> by_class;
        std::map<int, QString> spellbook;
    };
    std::shared_ptr<const Membership> membership() const;
    std::shared_ptr<const Membership> build_membership(const std::atomic<bool>* stop);
    const Table2da& feats();
    bool is_base(int feat_id);
    std::optional<QString> handler_for(int feat_id);

    std::shared_ptr<const TableReader> m_reader;
    // GUI-thread caches.
    std::shared_ptr<Table2da> m_feats;
    std::optional<std::set<int>> m_base_feats;
    std::optional<std::map<int, QString>> m_constants;
    std::optional<std::pair<QString, QString>> m_handlers; // on-hit, passive
    // The index: scanned under m_membership_lock, published whole under m_publish_lock.
    std::mutex m_membership_lock;
    mutable std::mutex m_publish_lock;
    std::shared_ptr<const Membership> m_membership;
};

// First 16 hex digits of the SHA-1 of "name:size:mtime|..." over the hak files in stack order.
QString hak_fingerprint(const QStringList& hak_paths);
// None when the file is missing, unreadable, not JSON, not an object, or its members are malformed.
std::optional<QJsonObject> load_membership_index(const QString& path);
// Writes atomically, creating folders; a failure only costs a later rebuild.
void save_membership_index(const QString& path, const QJsonObject& index);

// One background build of an advisor's index, then its cache file. Stopping is checked between
// tables; the destructor stops and joins, so no job outlives its owner.
class PrcIndexBuild
{
public:
    PrcIndexBuild(std::shared_ptr<PrcAdvisor> advisor, QString cache_path);
    ~PrcIndexBuild();
    PrcIndexBuild(const PrcIndexBuild&) = delete;
    PrcIndexBuild& operator=(const PrcIndexBuild&) = delete;

    void stop() { m_stop = true; }
    void join();
    bool finished() const { return m_finished; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    BackgroundJob<void> m_job;
};

} // namespace brinmarch
