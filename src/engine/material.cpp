// Material properties by name.
#include "engine/material.h"

#include <memory>

#include "engine/world.h"

namespace moon::engine {

// Keeps the floats in a map from name to last value and set counter; lookups never insert, so
// reading an unknown name leaves HasProperty false.
Material* Material::Create(std::string name) {
    auto m = std::unique_ptr<Material>(new Material());
    m->setName(std::move(name));
    return World::get().adopt(std::move(m));
}

void Material::SetFloat(std::string_view name, float value) {
    auto it = floats_.find(name);
    // The map compares string_view keys directly, so a std::string is built only on a name's first
    // set.
    if (it == floats_.end()) it = floats_.emplace(std::string(name), Property{}).first;
    it->second.value = value;
    ++it->second.sets;
}

float Material::GetFloat(std::string_view name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second.value;
}

bool Material::HasProperty(std::string_view name) const { return floats_.find(name) != floats_.end(); }

int Material::setCount(std::string_view name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0 : it->second.sets;
}

int64_t Material::runtimeMemorySize() const {
    int64_t n = memoryOf(sizeof(*this));
    // A name that fits the string's inline buffer adds only the pair's size, as heapBytes gives 0.
    for (auto& [name, p] : floats_) n += int64_t(sizeof(std::pair<const std::string, Property>)) + heapBytes(name);
    return n;
}

}  // namespace moon::engine
