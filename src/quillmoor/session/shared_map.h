#pragma once

// A map whose copies share its buckets until one side changes one: state the session copies at
// every checkpoint costs what changed since the copy, not a copy of every entry.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quillmoor {

template <class Key, class Value, class Hash> class SharedMap {
    static constexpr size_t BUCKETS = 256;
    using Bucket = std::map<Key, Value>;

public:
    size_t count(const Key& key) const
    {
        const Bucket* b = m_buckets[slot(key)].get();
        return b ? b->count(key) : 0;
    }
    const Value& at(const Key& key) const
    {
        const Bucket* b = m_buckets[slot(key)].get();
        if (!b)
            throw std::out_of_range("no such key");
        return b->at(key);
    }
    Value& operator[](const Key& key) { return own(slot(key))[key]; }
    bool erase(const Key& key)
    {
        const size_t s = slot(key);
        if (!m_buckets[s] || !m_buckets[s]->count(key))
            return false;
        own(s).erase(key);
        return true;
    }
    size_t size() const
    {
        size_t n = 0;
        for (const auto& b : m_buckets)
            n += b ? b->size() : 0;
        return n;
    }
    bool empty() const { return size() == 0; }
    // Every entry, bucket by bucket (not in key order).
    template <class F> void for_each(F&& f) const
    {
        for (const auto& b : m_buckets)
            if (b)
                for (const auto& [key, value] : *b)
                    f(key, value);
    }
    // Moves every entry whose key `rekey` changes to its new key, and drops those it gives none.
    // `rekey` maps keys one to one, so no moved entry lands on another.
    template <class F> void rekey(F&& rekey)
    {
        rekey_some(std::forward<F>(rekey), [](const Key&) { return true; });
    }
    // The same, asking `rekey` only of the keys `may_move` lets through: a cheap test that
    // leaves most keys alone without making their new key.
    template <class F, class G> void rekey_some(F&& rekey, G&& may_move)
    {
        std::vector<std::pair<Key, std::optional<Key>>> changes;
        for_each([&](const Key& key, const Value&) {
            if (!may_move(key))
                return;
            std::optional<Key> now = rekey(key);
            if (!now || *now != key)
                changes.emplace_back(key, std::move(now));
        });
        std::vector<std::pair<Key, Value>> moved;
        for (auto& [was, now] : changes) {
            Bucket& b = own(slot(was));
            auto it = b.find(was);
            if (now)
                moved.emplace_back(std::move(*now), std::move(it->second));
            b.erase(it);
        }
        for (auto& [key, value] : moved)
            (*this)[key] = std::move(value);
    }

private:
    static size_t slot(const Key& key) { return Hash{}(key) % BUCKETS; }
    Bucket& own(size_t s)
    {
        std::shared_ptr<Bucket>& b = m_buckets[s];
        if (!b)
            b = std::make_shared<Bucket>();
        else if (b.use_count() > 1)
            b = std::make_shared<Bucket>(*b);
        return *b;
    }

    std::array<std::shared_ptr<Bucket>, BUCKETS> m_buckets;
};

} // namespace quillmoor
