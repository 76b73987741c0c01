// FetchCache: entries kept in place once taken, bounded, all under one lock.
#include "resources/fetch_cache.h"

#include <utility>

namespace moon::resources {

// Keeps byte vectors by name, with held_ counting the entries whose bytes still wait, so
// slots_.size() minus held_ is the number of taken entries. Each method runs under lock_, and put,
// take and clear keep held_ in step with the held flags.
int64_t FetchCache::length(const std::string& name) {
    std::lock_guard g(lock_);
    auto it = slots_.find(name);
    return it != slots_.end() && it->second.held ? int64_t(it->second.bytes.size()) : -1;
}

void FetchCache::put(const std::string& name, std::vector<uint8_t>& bytes) {
    std::lock_guard g(lock_);
    auto it = slots_.find(name);
    if (it == slots_.end()) it = slots_.emplace(name, Slot{}).first;
    it->second.bytes.swap(bytes);
    // Replacing bytes that are already held must not count the name twice.
    if (!it->second.held) ++held_;
    it->second.held = true;
}

bool FetchCache::take(const std::string& name, std::vector<uint8_t>& bytes) {
    std::lock_guard g(lock_);
    auto it = slots_.find(name);
    if (it == slots_.end() || !it->second.held) return false;
    bytes = std::move(it->second.bytes);
    it->second.bytes = {};
    it->second.held = false;
    --held_;
    // With 256 taken entries already kept, the one erased is the name just taken; the older ones
    // stay.
    if (slots_.size() - held_ > kKeepTaken) slots_.erase(it);
    return true;
}

bool FetchCache::empty() {
    std::lock_guard g(lock_);
    return held_ == 0;
}

void FetchCache::dropTaken() {
    std::lock_guard g(lock_);
    std::erase_if(slots_, [](const auto& kv) { return !kv.second.held; });
}

void FetchCache::clear() {
    std::lock_guard g(lock_);
    slots_.clear();
    held_ = 0;
}

}  // namespace moon::resources
