// Script registrations of the transcode runner: USINIT, Misc, Misc.INFO (with its sprite
// descriptions shown as a list of dictionaries) and the operation types' creators.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::transcode {

void bindUSINIT(vellum::Registry& r);
void bindMisc(vellum::Registry& r);
// Misc.INFO and the creators Misc.CREATE_FILE, Misc.DEC, Misc.DECH.
void bindMiscInfoAndCreators(vellum::Registry& r);
// US.BF.STREAM_DECOMPRESS and US.BF.STREAM_DECOMPRESS_SIZE.
void bindBundleCreators(vellum::Registry& r);

}  // namespace moon::transcode
