// Missing-module lines for the start-up check.
#include "app/tree_check.h"

#include <string_view>

#include "app/new_tree.h"
#include "boot/lua_const.h"
#include "boot/main_component.h"
#include "engine/application.h"

namespace moon::app {
namespace {

// Compares the modules a script tree needs with what boot::Main can locate, and returns a line of
// text for each gap. The embedded starter tree serves as the list of library files, and LuaConst
// names the bootstrap's modules. Application's directories must be set first; an empty result
// means nothing was missing.
constexpr std::string_view kLibraryFolder = "src/Vellum/Lua/";

// Expects a name ending in ".lua", since it cuts four characters unseen: "component/ext/Init.lua"
// becomes "component.ext.Init".
std::string moduleName(std::string file) {
    file.resize(file.size() - 4);  // ".lua"
    for (char& c : file)
        if (c == '/') c = '.';
    return file;
}

std::string missingLine(const std::string& file, const std::string& role, const std::string& fix) {
    std::string looked;
    for (const auto& place : boot::Main::scriptPlaces(file)) looked += (looked.empty() ? "" : ", ") + place.path;
    return "moonhost: script module \"" + moduleName(file) + "\" (" + role + ") not found; looked for " + looked +
           "; fix: run \"moonhost new DIR\" for a complete tree, or " + fix;
}

}  // namespace

std::vector<std::string> checkScriptTree() {
    std::vector<std::string> lines;
    const std::string& streaming = engine::Application::streamingAssetsPath();
    // Without the library's entry file the rest of it is moot: one line for the whole library.
    const std::string entry = "Vellum.lua";
    // A "jar:" path lies inside a package, where a plain copy to a folder cannot reach, so the
    // advice differs.
    const std::string fix = streaming.starts_with("jar:")
                                ? "add scripts/Vellum to the package as assets/src/Vellum/Lua"
                                : "copy scripts/Vellum to " + streaming + "/src/Vellum/Lua";
    if (!boot::Main::locateScript(entry)) {
        lines.push_back(missingLine(entry, "the binding layer's library", fix));
    } else {
        for (const TreeFile& f : newTreeFiles()) {
            if (!f.path.starts_with(kLibraryFolder) || !f.path.ends_with(".lua")) continue;
            // Cuts the folder prefix, so "src/Vellum/Lua/a/b.lua" is looked up as "a/b.lua".
            const std::string file(f.path.substr(kLibraryFolder.size()));
            if (file != entry && !boot::Main::locateScript(file))
                lines.push_back(missingLine(file, "part of the binding layer's library", fix));
        }
    }
    for (const char* name : boot::LuaConst::kBootstrapModules) {
        std::string file = name;
        for (char& c : file)
            if (c == '.') c = '/';
        // Added after the dots are replaced, or ".lua" would turn into "/lua".
        file += ".lua";
        if (!boot::Main::locateScript(file))
            lines.push_back(missingLine(file, "required by the bootstrap", "add src/Lua/" + file + " to the tree"));
    }
    return lines;
}

}  // namespace moon::app
