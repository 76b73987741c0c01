// Replays a fuzz target's stored corpus without libFuzzer, so gcc builds run old findings.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Each argument names a file or a directory searched recursively. Its inputs are read whole and
// passed one after another to the linked fuzz target in this single process, so static state in
// the target carries over between inputs. An input that aborts ends the run before the final count
// is printed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        fs::path root(argv[i]);
        std::vector<fs::path> files;
        if (fs::is_directory(root)) {
            for (const auto& e : fs::recursive_directory_iterator(root))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(root)) {
            files.push_back(root);
        } else {
            // A path that is neither file nor directory stops the run with status 1, after the
            // arguments before it have already been replayed.
            std::fprintf(stderr, "replay: no corpus at %s\n", argv[i]);
            return 1;
        }
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++runs;
        }
    }
    std::printf("replay: %zu inputs ran clean\n", runs);
    return 0;
}
