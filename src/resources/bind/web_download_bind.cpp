// WebDownload as scripts see it: a component with one instance operation. The completion is
// called as (nil, size) or (error text, -1), the progress as (loaded, total).
#include "resources/bind/web_download_bind.h"

#include "resources/web_download.h"
#include "vellum/registry.h"

namespace moon::resources {

void bindWebDownload(vellum::Registry& r) {
    r.defineClass<WebDownload>("WebDownload").function("Download", &WebDownload::Download);
}

}  // namespace moon::resources
