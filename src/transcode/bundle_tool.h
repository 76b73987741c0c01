// The developer command that makes bundles inspectable:
//   bundle info FILE                prints container, versions, files and object tables
//   bundle textures FILE --out DIR  writes every texture object as a PNG (ASTC decoded
//                                   through "misc", RGB/RGBA converted) or as raw data
// The LZMA operations of US.BF must be set before a bundle with LZMA data is opened.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "transcode/astc_texture.h"

namespace moon::transcode {

// `args` are the words after "bundle". Returns the process exit code: 0 done, 1 a bundle or
// texture failed, 2 usage.
int runBundleCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with the decoder used for ASTC textures chosen by the caller.
int runBundleCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, AstcDecodeFn decoder);

}  // namespace moon::transcode
