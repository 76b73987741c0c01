// Writing the embedded tree into a new folder.
#include "app/new_tree.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace moon::app {
namespace {
namespace fs = std::filesystem;

// Copies files held in the binary into a folder that is new or empty, then prints the command that
// runs them. The folder is checked before the first write, so a refused one is left untouched.
// Writing stops at the first file that fails, and those already written stay.
int usage(std::ostream& err, const std::string& reason) {
    err << "moonhost: " << reason << "\n";
    return 2;
}
}  // namespace

int runNewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return usage(err, "usage: moonhost new DIR");
    const fs::path dir = args[0];
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and is refused
    // as not a folder.
    if (fs::exists(fs::symlink_status(dir, ec))) {
        if (!fs::is_directory(dir, ec)) return usage(err, dir.string() + " exists and is not a folder");
        if (!fs::is_empty(dir, ec) || ec) return usage(err, dir.string() + " exists and is not empty; give a new folder");
    }
    for (const TreeFile& f : newTreeFiles()) {
        const fs::path target = dir / fs::path(std::string(f.path));
        fs::create_directories(target.parent_path(), ec);
        std::ofstream o(target, std::ios::binary | std::ios::trunc);
        o.write(f.bytes.data(), std::streamsize(f.bytes.size()));
        // Closing flushes the buffer, so the test below also catches errors that show up only
        // then.
        o.close();
        if (!o) {
            err << "moonhost: cannot write " << target.string() << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }
    out << "created " << dir.string() << ": a script tree of " << newTreeFiles().size()
        << " files (its README.md says what each part is for)\n"
        << "run it:  moonhost run --streaming " << dir.string() << " --frames 60\n";
    return 0;
}

}  // namespace moon::app
