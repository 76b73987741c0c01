// A form for the URL fetch: fields added in order and sent as
// application/x-www-form-urlencoded bytes (RFC 3986 unreserved characters kept, space as '+',
// everything else percent-encoded).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace moon::engine {

struct WWWForm {
    std::vector<std::pair<std::string, std::string>> fields;
    void AddField(const std::string& name, const std::string& value) { fields.emplace_back(name, value); }
    std::vector<uint8_t> data() const;
    static constexpr const char* kContentType = "application/x-www-form-urlencoded";
};

}  // namespace moon::engine
