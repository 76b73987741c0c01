// Engine.AssetBundle (with its asynchronous load request) and Engine.WWW. A fetch made from a script is an engine wait object, so a
// script thread can wait on it; its bytes are copied into a host array once it is done.
#include "engine/bind/engine_bind.h"

#include "engine/asset_bundle.h"
#include "engine/url_fetch.h"
#include "vellum/registry.h"

namespace moon::engine {

// Lets scripts load asset bundles from a path or from bytes, and fetch a URL. The asynchronous
// bundle request and the fetch both declare a wait condition that reads isDone, so a waiting
// script thread resumes on the same test a script can poll. Results are read from the same object
// afterwards.
void bindEngineLoading(vellum::Registry& r) {
    r.defineClass<AssetBundle>("Engine.AssetBundle")
        .function("LoadFromFile", [](const std::string& path) { return AssetBundle::LoadFromFile(path); })
        .function("LoadFromMemory", [](std::span<const uint8_t> bytes) { return AssetBundle::LoadFromMemory(bytes); })
        .function("LoadFromMemoryAsync", [](std::span<const uint8_t> bytes) { return AssetBundle::LoadFromMemoryAsync(bytes); })
        .method("Unload", [](AssetBundle& b, bool all) { b.Unload(all); })
        .property("mainAsset", [](const AssetBundle& b) { return b.mainAsset(); });
    r.defineClass<AssetBundleCreateRequest>("Engine.AssetBundleCreateRequest")
        .property("isDone", [](AssetBundleCreateRequest& q) { return q.isDone(); })
        .property("assetBundle", [](AssetBundleCreateRequest& q) { return q.assetBundle(); })
        .waitCondition([](AssetBundleCreateRequest& q) { return q.isDone(); });
    // The range is copied into a vector, so the script's array does not depend on the asset's
    // storage.
    r.defineClass<BundleAsset>("Engine.BundleAsset")
        .property("bytes", [](const BundleAsset& a) { return std::vector<uint8_t>(a.bytes().begin(), a.bytes().end()); });

    r.defineClass<UrlFetch>("Engine.WWW")
        .function("New", [](const std::string& url) { return UrlFetch::start(url); })
        .property("url", [](const UrlFetch& f) { return f.url(); })
        .property("isDone", [](const UrlFetch& f) { return f.isDone(); })
        .property("error", [](const UrlFetch& f) -> std::optional<std::string> {
            // nil covers both a fetch still running and one that ended without an error, so a
            // script must look at isDone to tell them apart.
            if (!f.isDone() || f.error().empty()) return std::nullopt;
            return f.error();
        })
        .property("bytes", [](const UrlFetch& f) -> vellum::ByteArray {
            // Unfinished data is never handed out; the script sees nil until the fetch is done.
            if (!f.isDone()) return nullptr;
            // Each read builds a new array, so changes to it do not reach the fetch, and a loop
            // over the bytes should read the property once and keep the result.
            return std::make_shared<std::vector<uint8_t>>(f.bytes());
        })
        .property("text", [](const UrlFetch& f) { return f.text(); })
        .property("assetBundle", [](UrlFetch& f) { return f.assetBundle(); })
        .waitCondition([](UrlFetch& f) { return f.isDone(); });
}

}  // namespace moon::engine
