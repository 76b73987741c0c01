// FetchCache: the fetched-data cache of packaged reads, resource bytes by name waiting for the
// read that takes them, used by the main thread and the packaged-asset worker under one lock.
// A taken entry keeps its place, so a name fetched again costs no allocation: put swaps the
// caller's bytes in and take moves them back out, and the buffers go round between the callers'
// own vectors and the entries instead of being made anew.
//
//   cache.put("ui/main.lua", fetched);    // fetched now holds what the entry held before
//   if (cache.take("ui/main.lua", into))  // into holds the bytes; the name is no longer held
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace moon::resources {

class FetchCache {
public:
    // Length of the bytes held for a name; -1 when none are held.
    int64_t length(const std::string& name);
    // Holds `bytes` under `name`, replacing a held copy; `bytes` gets the entry's old contents.
    void put(const std::string& name, std::vector<uint8_t>& bytes);
    // Moves the held bytes of `name` into `bytes` and stops holding them; false, leaving `bytes`
    // as it was, when nothing is held for the name.
    bool take(const std::string& name, std::vector<uint8_t>& bytes);
    // True when no name holds bytes.
    bool empty();
    // Forgets the places of taken entries (memory given back; the next put of those names
    // allocates again).
    void dropTaken();
    void clear();

    // Taken entries kept for reuse beyond this many are forgotten at once.
    static constexpr size_t kKeepTaken = 256;

private:
    struct Slot {
        std::vector<uint8_t> bytes;
        bool held = false;
    };
    std::mutex lock_;
    std::unordered_map<std::string, Slot> slots_;
    size_t held_ = 0;
};

}  // namespace moon::resources
