/*
 * Keeps a list of the live memos of the process, which they join on construction and leave on
 * destruction. One mutex guards the list and stays held while clear_install_memos runs each
 * cache_clear, so a cache_clear must not create or destroy a memo.
 */
#include "brinmarch/game_data/install_memo.h"

#include <algorithm>
#include <vector>

namespace brinmarch
{

namespace
{

struct Registry {
    std::mutex mutex;
    std::vector<InstallMemoBase*> memos;
};

// Built by the first memo, so it outlives every memo that registers.
Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

InstallMemoBase::InstallMemoBase()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.memos.push_back(this);
}

InstallMemoBase::~InstallMemoBase()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.memos.erase(std::remove(r.memos.begin(), r.memos.end(), this), r.memos.end());
}

void clear_install_memos()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (InstallMemoBase* memo : r.memos)
        memo->cache_clear();
}

} // namespace brinmarch
