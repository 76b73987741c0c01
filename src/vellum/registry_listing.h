// What a state's registry holds, read back from the live tables: every module and class table in
// the order it was made, with its members in their forms, and every callback creator. Checks and
// tools compare it with a written list; forceDeferredEntries first runs every entry that is
// registered on first use or through the reflective lookup, so the listing is the whole registry.
#pragma once

#include <string>
#include <vector>

namespace moon::vellum {

class ScriptState;

struct ListedMember {
    enum class Form {
        ClassFunction,     // Class.name(...)
        InstanceFunction,  // obj:name(...)
        ClassVariable,     // Class.name, class-wide
        InstanceVariable,  // obj.name
        Constant,          // Class.NAME, a number fixed at registration
        Constructor,       // Class.New()
        Creator,           // Module.TypeName(fn[, self])
    };
    Form form = Form::ClassFunction;
    std::string name;
    bool writable = false;  // variables
    double value = 0;       // constants
};

struct ListedEntry {
    std::string path;        // dotted script path
    bool isClass = false;    // a class table (else a module)
    bool component = false;  // derived from the engine's component type
    bool engineObject = false;
    bool lazy = false;       // registered on first use
    bool reflected = false;  // reached through the reflective lookup only
    std::vector<ListedMember> members;  // sorted by name, then form
};

struct RegistryListing {
    std::vector<ListedEntry> entries;  // in definition order
    std::vector<std::string> creators;  // creator paths in definition order
    size_t bridgeTypes = 0;             // declared callback types in the bridge's table
};

// Runs every pending first-use and reflected registration (those already run stay as they are).
void forceDeferredEntries(ScriptState& state);

RegistryListing listRegistry(ScriptState& state);

// One line per entry in the manifest form: path, shape, flags, then members
// (fn: class function, method: instance function, static-rw / static-ro: class-wide variable,
// rw / ro: instance variable, const:NAME=value, new, creator:Name).
std::string formatEntry(const ListedEntry& e);
std::string formatMember(const ListedMember& m);

}  // namespace moon::vellum
