// Shared pieces of the LZMA and ZIP tests: a temporary tree, files in and out, the real tools
// run through the shell, and the log lines a test produced.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

#include "engine/log.h"

namespace moon::test {

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline void writeBytes(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline std::string readText(const std::string& path) {
    auto b = readBytes(path);
    return std::string(b.begin(), b.end());
}

// Single-quoted for the shell.
inline std::string q(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its exit status.
inline int sh(const std::string& command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Text with some repetition and some noise, so that compressors have work to do.
inline std::string sampleText(size_t size, uint32_t seed = 1) {
    std::string s;
    s.reserve(size);
    uint32_t x = seed;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 4 == 0) s += std::to_string(x % 100000);
        else s += "line of the resource package ";
        if ((x >> 8) % 7 == 0) s += '\n';
    }
    s.resize(size);
    return s;
}

class TempTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/moon-lzma-XXXXXX";
        root = mkdtemp(tmpl);
        listener = engine::Log::addListener(
            [this](std::string_view text, std::string_view, engine::LogKind) { lines.emplace_back(text); });
    }
    void TearDown() override {
        engine::Log::removeListener(listener);
        std::filesystem::remove_all(root);
    }
    std::string p(const std::string& rel) const { return root + "/" + rel; }
    bool logged(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }

    std::string root;
    std::vector<std::string> lines;
    int listener = 0;
};

}  // namespace moon::test
