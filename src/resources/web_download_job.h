// One download job on the worker thread: length probe, resume or restart of the local file,
// the transfer with its one retry, body decoding and the size check.
#pragma once

#include "resources/web_download_state.h"

namespace moon::resources {

// Runs one job on the calling (worker) thread and returns how it ended: the complete file, or
// the size check's failure. Every other failure leaves as an exception whose what() is the
// failure's full text. Publishes nothing: the caller owns the slot's state.
WebDownloadResult runWebDownloadJob(const WebDownloadJob& job, const WebDownloadHeaders& headers,
                                    WebDownloadProgress& progress, WebDownloadBuffers& buffers);

}  // namespace moon::resources
