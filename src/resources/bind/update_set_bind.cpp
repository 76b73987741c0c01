// UpdateSet as scripts see it: UpdateSet.New(name), then set:stage / stageFile / commit /
// abort; UpdateSet.previous() and UpdateSet.rollback() are class-wide (previous also answers
// when called on a set).
#include "resources/bind/update_set_bind.h"

#include <memory>

#include "resources/update_set.h"
#include "vellum/registry.h"

namespace moon::resources {

namespace {
bool previousOfClass() { return UpdateSet::previous(); }
bool previousOfSet(UpdateSet&) { return UpdateSet::previous(); }
bool rollbackOfClass() { return UpdateSet::rollback(); }
}  // namespace

void bindUpdateSet(vellum::Registry& r) {
    using U = UpdateSet;
    r.defineClass<U>("UpdateSet")
        .function("New", [](const std::string& name) { return std::make_shared<U>(name); })
        .function("stage", &U::stage)
        .function("stageFile", &U::stageFile)
        .function("commit", &U::commit)
        .function("abort", &U::abort)
        .property("name", [](const U& u) { return u.name(); })
        .function("previous", &previousOfClass)
        .method("previous", &previousOfSet)
        .function("rollback", &rollbackOfClass);
}

}  // namespace moon::resources
