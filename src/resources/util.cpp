// Util: whole-file text through the file utilities' decoding.
#include "resources/util.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "resources/text_codec.h"

namespace moon::resources {

void Util::str2file(const std::string& str, const std::string& filename) {
    std::ofstream out(filename, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Could not find a part of the path '" + filename + "'.");
    out.write(str.data(), std::streamsize(str.size()));
    // Closing here flushes the stream's buffer, so a failure that appears only at the last write,
    // such as a full disk, still sets the stream's state for the check below. Left to the
    // destructor, it would go unnoticed.
    out.close();
    if (!out) throw std::runtime_error("Could not write file '" + filename + "'.");
}

std::optional<std::string> Util::file2str(const std::string& filename) {
    std::ifstream in(filename, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses keep this line from being parsed as a function declaration; {} stands
    // for the end-of-stream iterator.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) throw std::runtime_error("Could not read file '" + filename + "'.");
    return decodeText(bytes);
}

}  // namespace moon::resources
