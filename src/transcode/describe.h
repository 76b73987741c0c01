// Describe.collect: decodes an object's data into nested dictionaries, driven by its type
// tree, with the engine-independent rules this reader has always applied (a drop in level
// returns to the root dictionary; all elements of an array share one dictionary).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "transcode/assets_file.h"

namespace moon::transcode {

struct Dictionary;
using DictionaryPtr = std::shared_ptr<Dictionary>;
using DictValue = std::variant<bool, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t, float,
                               double, std::string, DictionaryPtr>;

// Keys in first-insertion order; setting an existing key replaces its value in place.
struct Dictionary {
    std::vector<std::pair<std::string, DictValue>> entries;

    void set(const std::string& key, DictValue value);
    const DictValue* find(std::string_view key) const;
    std::optional<size_t> indexOf(std::string_view key) const;
    size_t size() const { return entries.size(); }

private:
    std::unordered_map<std::string, size_t> index_;
};

class Describe {
public:
    // Fills `dic` from the object's data; leaves it empty when the file has no type tree for
    // the object. Raises EndOfDataError when the data runs past the end of the file.
    static void collect(const US::APD& asset, Dictionary& dic);
};

}  // namespace moon::transcode
