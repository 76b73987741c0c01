// Bundle loading for the stand-in: signature check and ownership in one list.
#include "engine/asset_bundle.h"

#include "engine/time.h"
#include "engine/world.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace moon::engine {
namespace {

// The engine's container signatures, each followed by a zero byte.
constexpr uint8_t kWebStream[] = {0x55, 0x6E, 0x69, 0x74, 0x79, 0x57, 0x65, 0x62, 0x00};
constexpr uint8_t kRawStream[] = {0x55, 0x6E, 0x69, 0x74, 0x79, 0x52, 0x61, 0x77, 0x00};
constexpr uint8_t kFileSystem[] = {0x55, 0x6E, 0x69, 0x74, 0x79, 0x46, 0x53, 0x00};

// Owns the loaded bundles. The raw pointers handed out by the load functions stay valid while
// their entry is here, since growing the vector moves the unique_ptrs and not the bundles.
std::vector<std::unique_ptr<AssetBundle>>& loaded() {
    static std::vector<std::unique_ptr<AssetBundle>> l;
    return l;
}

template <size_t N>
bool startsWith(std::span<const uint8_t> b, const uint8_t (&sig)[N]) {
    // N counts the closing zero byte, so that byte must match too: kFileSystem needs at least 8
    // bytes of input. The size test comes first, or std::equal would read past a short input.
    return b.size() >= N && std::equal(sig, sig + N, b.begin());
}

}  // namespace

bool AssetBundle::looksLikeBundle(std::span<const uint8_t> b) {
    return startsWith(b, kWebStream) || startsWith(b, kRawStream) || startsWith(b, kFileSystem);
}

AssetBundle* AssetBundle::LoadFromMemory(std::span<const uint8_t> bytes) {
    if (!looksLikeBundle(bytes)) return nullptr;
    auto b = std::unique_ptr<AssetBundle>(new AssetBundle());
    b->data_.assign(bytes.begin(), bytes.end());
    World::get().registerObject(b.get());
    b->main_ = std::unique_ptr<BundleAsset>(new BundleAsset());
    b->main_->setName("main");
    // A span, not a copy: data_ must be filled before this and not resized afterwards, or the main
    // asset's view would dangle.
    b->main_->bytes_ = b->data_;
    World::get().registerObject(b->main_.get());
    loaded().push_back(std::move(b));
    return loaded().back().get();
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::span<const uint8_t> bytes) {
    return std::make_shared<AssetBundleCreateRequest>(bytes);
}

AssetBundleCreateRequest::AssetBundleCreateRequest(std::span<const uint8_t> bytes)
    : bytes_(bytes.begin(), bytes.end()), frame_(Time::frameCount()) {}

void AssetBundleCreateRequest::open() {
    if (opened_) return;
    // Set before loading, so bytes that are no bundle are tried once and later calls keep
    // answering none.
    opened_ = true;
    bundle_ = AssetBundle::LoadFromMemory(bytes_);
    bytes_ = {};  // the bundle keeps its own copy
}

bool AssetBundleCreateRequest::isDone() {
    // A request made in frame 10 is opened by the first poll in frame 11 or later, unless
    // assetBundle() opened it sooner.
    if (!opened_ && Time::frameCount() > frame_) open();
    return opened_;
}

AssetBundle* AssetBundleCreateRequest::assetBundle() {
    open();
    return bundle_.get();
}

AssetBundle* AssetBundle::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return LoadFromMemory(bytes);
}

BundleAsset* AssetBundle::mainAsset() const {
    return main_ && !main_->destroyed() && !destroyed() ? main_.get() : nullptr;
}

void AssetBundle::Unload(bool) {
    if (main_) Object::Destroy(main_.get());
    Object::Destroy(this);
    // The list holds the owning pointer, so this deletes the bundle itself; no member may be used
    // after it.
    std::erase_if(loaded(), [this](auto& p) { return p.get() == this; });
}

size_t AssetBundle::loadedCount() { return loaded().size(); }

}  // namespace moon::engine
