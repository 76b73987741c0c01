// Materials: named float properties and a main texture. The stand-in has no shaders; what a
// shader would read is what scripts and components set here. Each name also counts how often it
// was set, so a component that must set a value once can be checked. Materials are engine
// objects owned by the world until destroyed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/object.h"
#include "engine/texture.h"

namespace moon::engine {

class Material : public Object {
public:
    // A new material without properties, owned by the world.
    static Material* Create(std::string name = "");

    void SetFloat(std::string_view name, float value);
    // The value set last, or 0 when the name was never set.
    float GetFloat(std::string_view name) const;
    bool HasProperty(std::string_view name) const;
    // How many times SetFloat was called for the name.
    int setCount(std::string_view name) const;

    // None until set; a destroyed texture reads as none.
    Texture2D* mainTexture() const { return mainTexture_.get(); }
    void setMainTexture(Texture2D* t) { mainTexture_ = t; }

    // Record + name + the property entries (names and values).
    int64_t runtimeMemorySize() const override;

private:
    Material() = default;
    struct Property {
        float value = 0;
        int sets = 0;
    };
    std::map<std::string, Property, std::less<>> floats_;
    ObjectRef<Texture2D> mainTexture_;
};

}  // namespace moon::engine
