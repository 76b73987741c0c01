// A streaming tree for boot benchmarks: the boot test's script tree with the binding layer's
// library installed, and Lua lines run before the game's extension hooks (Init.lua).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace moon::bench {

struct BootTree {
    std::string root;

    BootTree(const std::string& name, const std::string& initPrelude) {
        namespace fs = std::filesystem;
        root = (fs::temp_directory_path() / name).string();
        fs::remove_all(root);
        fs::create_directories(root + "/persistent");
        fs::copy(std::string(MOON_SOURCE_DIR) + "/tests/boot/fixtures/streaming", root + "/streaming",
                 fs::copy_options::recursive);
        fs::create_directories(root + "/streaming/src/Vellum/Lua");
        fs::copy(std::string(MOON_SOURCE_DIR) + "/scripts/Vellum", root + "/streaming/src/Vellum/Lua",
                 fs::copy_options::recursive);
        // Init.lua ends with a return; the prelude goes in front.
        std::string initPath = root + "/streaming/src/Lua/component/ext/Init.lua";
        std::ifstream in(initPath);
        std::string body((std::istreambuf_iterator<char>(in)), {});
        in.close();
        std::ofstream(initPath) << initPrelude << body;
    }
    ~BootTree() { std::filesystem::remove_all(root); }
    BootTree(const BootTree&) = delete;
    BootTree& operator=(const BootTree&) = delete;

    std::string streaming() const { return root + "/streaming"; }
    std::string persistent() const { return root + "/persistent"; }
};

}  // namespace moon::bench
