// A small ZIP writer for archives the real tools will not make: raw name bytes (empty, NUL,
// backslashes, "..", code page 437) with or without flag bit 11. Entries are stored, with
// local headers, a central directory and its end record, as any reader expects them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace moon::test {

struct RawEntry {
    std::string name;  // raw bytes
    std::string data;
    bool utf8Flag = false;
    uint8_t system = 0;  // of "version needed"; 0 (MS-DOS) lets readers turn '\\' into '/'
};

inline std::vector<uint8_t> rawZip(const std::vector<RawEntry>& entries) {
    std::vector<uint8_t> out, central;
    auto u16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    auto u32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        u16(v, x & 0xFFFF);
        u16(v, x >> 16);
    };
    auto bytes = [](std::vector<uint8_t>& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); };
    for (const auto& e : entries) {
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
        uint32_t offset = uint32_t(out.size());
        uint16_t flags = e.utf8Flag ? 0x0800 : 0;
        u32(out, 0x04034b50);
        u16(out, 10u | uint32_t(e.system) << 8);
        u16(out, flags);
        u16(out, 0);  // stored
        u16(out, 0);
        u16(out, 0x21);  // 1980-01-01
        u32(out, crc);
        u32(out, uint32_t(e.data.size()));
        u32(out, uint32_t(e.data.size()));
        u16(out, uint16_t(e.name.size()));
        u16(out, 0);
        bytes(out, e.name);
        bytes(out, e.data);

        u32(central, 0x02014b50);
        u16(central, 20u | uint32_t(e.system) << 8);
        u16(central, 10u | uint32_t(e.system) << 8);
        u16(central, flags);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, uint32_t(e.data.size()));
        u32(central, uint32_t(e.data.size()));
        u16(central, uint16_t(e.name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0);
        u32(central, offset);
        bytes(central, e.name);
    }
    uint32_t centralOffset = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, uint16_t(entries.size()));
    u16(out, uint16_t(entries.size()));
    u32(out, uint32_t(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    return out;
}

}  // namespace moon::test
