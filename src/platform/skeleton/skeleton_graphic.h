// The skeletal-animation package's stand-in: skeleton data (named bones with parents and local
// offsets) and a UI graphic that poses it. Each Update advances the pose time, computes every
// bone's world position from its parents, tells the bones-updated callback (which may move
// bones), then rebuilds the mesh (one vertex per bone) and tells the mesh-generated callback.
// Nothing is drawn; the mesh is the bone positions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace moon::platform {

class SkeletonData {
public:
    struct Bone {
        std::string name;
        int parent = -1;  // index of an earlier bone, -1 for a root
        engine::Vector2 local;
    };
    // Refuses a parent that is not an earlier bone.
    int AddBone(const std::string& name, int parent, engine::Vector2 local);
    int FindBone(const std::string& name) const;
    const std::vector<Bone>& bones() const { return bones_; }
    int boneCount() const { return int(bones_.size()); }
    std::string name;

private:
    std::vector<Bone> bones_;
};

class SkeletonGraphic : public engine::Behaviour {
public:
    std::shared_ptr<SkeletonData> skeletonData;
    float timeScale = 1;
    bool freeze = false;
    std::function<void(SkeletonGraphic*)> onBonesUpdated;
    std::function<void(SkeletonGraphic*)> onMeshGenerated;

    // Moves a bone's local offset (from a bones-updated callback, say); false for an unknown name.
    bool SetBoneLocal(const std::string& bone, engine::Vector2 local);
    engine::Vector2 BoneWorld(const std::string& bone) const;
    int vertexCount() const { return int(mesh_.size()); }
    double time() const { return time_; }

    void Update() override;
    // One pose step of dt seconds (Update uses the frame time).
    void Step(double dt);

private:
    void computeWorld();
    std::vector<engine::Vector2> local_, world_, mesh_;
    double time_ = 0;
};

}  // namespace moon::platform
