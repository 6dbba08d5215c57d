#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace brinmarch
{

// Every install memo registers here so one call can empty them all.
class InstallMemoBase
{
public:
    // Entries each memo holds before it drops the least recently used one.
    static constexpr std::size_t MAX_ENTRIES = 4;

    InstallMemoBase();
    virtual ~InstallMemoBase();
    InstallMemoBase(const InstallMemoBase&) = delete;
    InstallMemoBase& operator=(const InstallMemoBase&) = delete;

    // Empties this memo; objects already handed out live on with their holders.
    virtual void cache_clear() = 0;
};

// Empties every install memo of the process.
void clear_install_memos();

// Shares objects that are keyed on an install (game folder, hak folder, options) across the
// process: the same key hands every caller the very same object, built once, until a fifth key
// pushes it out or the memo is cleared. A changed file on disk is not noticed while its key is
// held. `Key` needs only ==; callers pass folder paths cleaned so that one folder makes one key.
// Thread-safe; the factory runs outside the lock, so a slow build holds up no other key.
template <class T, class Key> class InstallMemo final : public InstallMemoBase
{
public:
    using Factory = std::function<std::shared_ptr<const T>(const Key&)>;

    explicit InstallMemo(Factory factory) : m_factory(std::move(factory)) {}

    // The object for `key`, built by the factory on a miss. A factory that throws stores
    // nothing and its error reaches the caller.
    std::shared_ptr<const T> operator()(const Key& key)
    {
        {
            std::lock_guard lock(m_mutex);
            if (auto hit = take(key)) return *hit;
        }
        std::shared_ptr<const T> built = m_factory(key);
        std::lock_guard lock(m_mutex);
        // Another thread may have built the same key meanwhile: hand out the one stored.
        if (auto hit = take(key)) return *hit;
        m_entries.emplace_front(key, built);
        while (m_entries.size() > MAX_ENTRIES)
            m_entries.pop_back();
        return built;
    }

    void cache_clear() override
    {
        decltype(m_entries) dropped;
        {
            std::lock_guard lock(m_mutex);
            dropped.swap(m_entries);
        }
        // The objects die here, outside the lock, in case their destructors reach a memo.
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

    bool contains(const Key& key) const
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries)
            if (entry.first == key) return true;
        return false;
    }

private:
    // Moves a hit to the front (most recently used).
    std::shared_ptr<const T>* take(const Key& key)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == key) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return &m_entries.front().second;
            }
        }
        return nullptr;
    }

    Factory m_factory;
    mutable std::mutex m_mutex;
    std::list<std::pair<Key, std::shared_ptr<const T>>> m_entries; // most recently used first
};

// A memo around `factory`, for a function-local static:
//     static auto memo = by_install<Tables, std::tuple<QString, QString>>(build_tables);
template <class T, class Key, class F> InstallMemo<T, Key> by_install(F&& factory)
{
    return InstallMemo<T, Key>(typename InstallMemo<T, Key>::Factory(std::forward<F>(factory)));
}

} // namespace brinmarch
