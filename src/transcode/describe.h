// Describe.collect: decodes an object's data into nested dictionaries, driven by its type
// tree, with the engine-independent rules this reader has always applied (a drop in level
// returns to the root dictionary; all elements of an array share one dictionary).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "transcode/assets_file.h"
#include "transcode/inline_vector.h"

namespace moon::transcode {

struct Dictionary;
using DictionaryPtr = std::shared_ptr<Dictionary>;
using DictValue = std::variant<bool, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t, float,
                               double, std::string, DictionaryPtr>;

// Keys in first-insertion order; setting an existing key replaces its value in place.
struct Dictionary {
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // Two entries fit inside: most dictionaries of a decoded object are that small.
    InlineVector<std::pair<std::string, DictValue>, 2> entries;

    void set(const std::string& key, DictValue value) { put(key, std::move(value)); }
    // set() with the value built in place, in its slot.
    template <typename T>
    void put(const std::string& key, T&& value) {
        using V = std::decay_t<T>;
        if (DictValue* at = slot(key)) {
            if constexpr (std::is_same_v<V, DictValue>) *at = std::forward<T>(value);
            else at->template emplace<V>(std::forward<T>(value));
            return;
        }
        add(key, std::forward<T>(value));
    }
    // put() of a key the caller knows is not there yet.
    template <typename T>
    void add(const std::string& key, T&& value) {
        using V = std::decay_t<T>;
        if constexpr (std::is_same_v<V, DictValue>)
            entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                 std::forward_as_tuple(std::forward<T>(value)));
        else
            entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                 std::forward_as_tuple(std::in_place_type<V>, std::forward<T>(value)));
        if (entries.size() >= kIndexFrom) indexLast();
    }
    const DictValue* find(std::string_view key) const;
    std::optional<size_t> indexOf(std::string_view key) const;
    size_t size() const { return entries.size(); }
    void reserve(size_t n) { entries.reserve(n); }

private:
    // Small dictionaries (most of them) are searched in order; larger ones get a hash index so a
    // forged type tree with thousands of names stays linear.
    static constexpr size_t kIndexFrom = 16;

    // The value stored under `key`, or none.
    DictValue* slot(const std::string& key);
    // Indexes the entry just appended (and, at the threshold, every earlier one).
    void indexLast();

    std::unique_ptr<std::unordered_map<std::string, size_t>> index_;
};

class Describe {
public:
    // Fills `dic` from the object's data; leaves it empty when the file has no type tree for
    // the object. Raises EndOfDataError when the data runs past the end of the file.
    static void collect(const US::APD& asset, Dictionary& dic);
};

}  // namespace moon::transcode
