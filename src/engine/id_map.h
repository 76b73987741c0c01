// Instance id -> object, for the world's look-ups by id (every ObjectRef::get). Open addressing
// over a power-of-two table with linear probing: a look-up is a multiply, a shift and, most of
// the time, one slot, where a node-based map divides by a prime and follows two pointers.
// Deletion shifts the entries that follow back into the gap, so no tombstones pile up.
// Id 0 is never a key (ids start at 1); it marks an empty slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moon::engine {

template <typename T>
class IdMap {
public:
    T* find(uint64_t id) const {
        if (count_ == 0 || id == 0) return nullptr;
        for (size_t i = home(id);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.id == id) return s.value;
            if (s.id == 0) return nullptr;
        }
    }

    // Adds the entry, or replaces the value of one with that id.
    void set(uint64_t id, T* value) {
        if (id == 0) return;
        if ((count_ + 1) * 2 > slots_.size()) grow();
        size_t i = home(id);
        while (slots_[i].id != 0 && slots_[i].id != id) i = (i + 1) & mask_;
        if (slots_[i].id == 0) ++count_;
        slots_[i] = {id, value};
    }

    void erase(uint64_t id) {
        if (count_ == 0 || id == 0) return;
        size_t i = home(id);
        while (slots_[i].id != id) {
            if (slots_[i].id == 0) return;
            i = (i + 1) & mask_;
        }
        // Each later entry of the run moves into the gap unless its home lies after the gap
        // (cyclically, within (gap, its slot]), where a look-up from its home would miss it.
        for (size_t j = (i + 1) & mask_; slots_[j].id != 0; j = (j + 1) & mask_) {
            const size_t h = home(slots_[j].id);
            const bool homeInGap = i <= j ? (h <= i || h > j) : (h <= i && h > j);
            if (homeInGap) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = {};
        --count_;
    }

    size_t size() const { return count_; }

    template <typename F>
    void forEach(F&& fn) const {
        for (const Slot& s : slots_)
            if (s.id != 0) fn(s.id, s.value);
    }

private:
    struct Slot {
        uint64_t id = 0;
        T* value = nullptr;
    };

    // Fibonacci hashing: the top bits of id times 2^64 / golden ratio; consecutive ids land
    // far apart.
    size_t home(uint64_t id) const { return size_t((id * 0x9E3779B97F4A7C15ull) >> shift_); }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const size_t capacity = old.empty() ? 64 : old.size() * 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        shift_ = 64;
        for (size_t c = capacity; c > 1; c >>= 1) --shift_;
        count_ = 0;
        for (const Slot& s : old)
            if (s.id != 0) set(s.id, s.value);
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
    size_t mask_ = 0;
    unsigned shift_ = 64;
};

}  // namespace moon::engine
