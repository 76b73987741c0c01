// `moonhost new DIR`: writes a runnable script tree. Its files are embedded at build time
// from the demo's bootstrap modules, the binding layer's library and app/starter/.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moon::app {

struct TreeFile {
    std::string_view path;   // relative to the tree's root, "/"-separated
    std::string_view bytes;
};

// Every file of the tree.
std::span<const TreeFile> newTreeFiles();

// `args` are the words after "new". Returns the exit code: 0 written, 1 a file could not be
// written, 2 bad arguments or a DIR that exists and is not an empty folder.
int runNewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace moon::app
