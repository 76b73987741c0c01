// The binding layer's Lua test runner: the layer's own classes and a small host fixture class.
#include <functional>
#include <string>

#include "runner/script_test_runner.h"
#include "engine/bind/engine_bind.h"
#include "vellum/layer_bind.h"
#include "vellum/registry.h"
#include "vellum/state.h"

namespace {

// A host class in the shape the registry's classes have: class-wide callbacks, an instance
// with variables, a failing operation.
struct Probe {
    static std::function<void(int)> onValue;
    static std::function<int(const std::string&)> onAsk;
    int count = 0;
    std::string label;
    static void fire(int v) {
        if (onValue) onValue(v);
    }
    static int ask(const std::string& s) { return onAsk ? onAsk(s) : -1; }
    static void fail(const std::string& why) { throw std::runtime_error(why); }
    int bump(int by) { return count += by; }
};
std::function<void(int)> Probe::onValue;
std::function<int(const std::string&)> Probe::onAsk;

void setup(moon::vellum::ScriptState& s) {
    Probe::onValue = nullptr;
    Probe::onAsk = nullptr;
    auto& r = s.registry();
    moon::vellum::bindDebugger(r);
    moon::vellum::bindScriptLocator(r);
    moon::engine::bindEngine(r);
    moon::engine::bindInput(r);
    r.defineCallback<void(int)>("System.Action_int");
    r.defineCallback<void()>("System.Action");
    r.defineClass<Probe>("Probe")
        .constructor("New")
        .variable("onValue", &Probe::onValue)
        .variable("onAsk", &Probe::onAsk)
        .variable("count", &Probe::count)
        .variable("label", &Probe::label)
        .function("fire", &Probe::fire)
        .function("ask", &Probe::ask)
        .function("fail", &Probe::fail)
        .function("bump", &Probe::bump)
        .callback<int(const std::string&)>("ASK");
}

}  // namespace

int main(int argc, char** argv) {
    int rc = moon::vellum::testing::runScriptTestsMain(argc, argv, &setup);
    Probe::onValue = nullptr;
    Probe::onAsk = nullptr;
    return rc;
}
