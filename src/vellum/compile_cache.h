// Byte code of the script files a client compiled on an earlier run, kept in one file beside its
// data. Parsing is most of what loading a script costs; a file whose name and exact text (its
// length and a 64-bit digest of its bytes) match a kept entry loads from the entry's byte code
// instead, which yields the same function, debug information included. Anything else compiles
// from its text as before, and its byte code joins the file at the next save.
//
// The file is only ever read in full and replaced whole (written beside it, then renamed), so a
// reader sees an old file or a new one. Each entry's byte code carries its own digest, checked
// before it is loaded: a damaged or truncated file costs a compile, never a wrong function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct lua_State;

namespace moon::vellum {

class CompileCache {
public:
    // Reads the file at `path` when it is there and sound; otherwise the cache starts empty.
    explicit CompileCache(std::string path);

    // Leaves the chunk for `text` under `name` on the stack, as luaL_loadbuffer does (its status
    // is returned; on failure the message is pushed instead). Text that already is byte code, and
    // text that does not compile, are loaded as they are and never kept.
    int load(lua_State* L, const std::string& name, std::string_view text);

    // Writes the file when chunks were compiled since it was read or last saved. A folder that
    // does not exist means a client without data of its own: nothing is written and that is no
    // failure. On another failure the file stays as it was, `error` says why, and false returns.
    bool save(std::string* error = nullptr);

    const std::string& path() const { return path_; }
    size_t entries() const { return kept_.size() + fresh_.size(); }
    uint64_t hits() const { return hits_; }
    uint64_t compiles() const { return compiles_; }

    // A 64-bit digest of n bytes (the one the file keeps for texts and byte code).
    static uint64_t digest(const void* data, size_t n);

private:
    struct Kept {  // an entry of the file read, by offsets into bytes_
        std::string_view name;
        std::string_view code;
        uint64_t textLength;
        uint64_t textDigest;
        uint64_t codeDigest;
    };
    struct Fresh {  // a chunk compiled since
        uint64_t textLength;
        uint64_t textDigest;
        std::string code;
    };

    void read();
    bool parse();
    const Kept* findKept(std::string_view name) const;

    std::string path_;
    std::string bytes_;       // the file as read
    std::vector<Kept> kept_;  // sorted by name
    std::unordered_map<std::string, Fresh> fresh_;
    uint64_t hits_ = 0;
    uint64_t compiles_ = 0;
};

}  // namespace moon::vellum
