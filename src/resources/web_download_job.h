// One download job on the worker thread: length probe, resume or restart of the local file,
// the transfer with its one retry, body decoding and the size check.
#pragma once

#include "resources/web_download_state.h"

namespace moon::resources {

// Runs the job described by the state's job fields. Publishes state 3 or 4 itself when the
// job ends normally (complete file, size check); every other failure leaves as an exception
// whose what() is the failure's full text, and the caller publishes it.
void runWebDownloadJob(WebDownloadState& s);

}  // namespace moon::resources
