// Bone poses, the two callbacks and the bone mesh.
#include "platform/skeleton/skeleton_graphic.h"

#include <stdexcept>

#include "engine/dispatch.h"
#include "engine/time.h"

namespace moon::platform {

// Poses named bones kept as a flat list in which a parent comes before its children, so one
// forward pass turns local offsets into world positions. Step advances the time, loads the local
// offsets when needed, computes the world positions and copies them into the mesh, with a callback
// on each side of that copy. Before the first Step there are no offsets, so SetBoneLocal returns
// false.
int SkeletonData::AddBone(const std::string& boneName, int parent, engine::Vector2 local) {
    if (parent < -1 || parent >= int(bones_.size()))
        throw std::invalid_argument("bone " + boneName + ": parent " + std::to_string(parent) + " is not an earlier bone");
    bones_.push_back({boneName, parent, local});
    return int(bones_.size()) - 1;
}

// The first bone of that name wins, since AddBone accepts duplicates.
int SkeletonData::FindBone(const std::string& boneName) const {
    for (size_t i = 0; i < bones_.size(); ++i)
        if (bones_[i].name == boneName) return int(i);
    return -1;
}

bool SkeletonGraphic::SetBoneLocal(const std::string& bone, engine::Vector2 local) {
    int i = skeletonData ? skeletonData->FindBone(bone) : -1;
    if (i < 0 || size_t(i) >= local_.size()) return false;
    local_[size_t(i)] = local;
    // Recomputed at once, so a move made in onBonesUpdated carries its children along and reaches
    // the mesh copy.
    computeWorld();
    return true;
}

engine::Vector2 SkeletonGraphic::BoneWorld(const std::string& bone) const {
    int i = skeletonData ? skeletonData->FindBone(bone) : -1;
    return i >= 0 && size_t(i) < world_.size() ? world_[size_t(i)] : engine::Vector2{};
}

void SkeletonGraphic::computeWorld() {
    const auto& bones = skeletonData->bones();
    world_.resize(bones.size());
    // A root at (1, 0) with a child offset of (0, 2) puts the child at (1, 2).
    for (size_t i = 0; i < bones.size(); ++i)
        world_[i] = bones[i].parent < 0 ? local_[i] : world_[size_t(bones[i].parent)] + local_[i];
}

void SkeletonGraphic::Update() { Step(engine::Time::deltaTime()); }

void SkeletonGraphic::Step(double dt) {
    if (!skeletonData || freeze) return;
    time_ += dt * timeScale;
    const auto& bones = skeletonData->bones();
    // Only a differing bone count reloads the offsets, so those set through SetBoneLocal last from
    // step to step.
    if (local_.size() != bones.size()) {
        local_.clear();
        for (auto& b : bones) local_.push_back(b.local);
    }
    computeWorld();
    // Called through a copy, so the callback may replace or clear the field while it runs.
    if (auto cb = onBonesUpdated) engine::contain("onBonesUpdated", this, [&] { cb(this); });
    mesh_ = world_;
    if (auto cb = onMeshGenerated) engine::contain("onMeshGenerated", this, [&] { cb(this); });
}

}  // namespace moon::platform
