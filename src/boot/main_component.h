// Main: the boot component on the first scene's boot object. Installs the script-file hooks,
// seeds the version number file, puts up the log view, starts the runtime and the socket
// service, ticks the socket service each physics step and relays native messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/object.h"
#include "vellum/convert.h"

namespace moon::boot {

class Main : public engine::Component {
public:
    static constexpr const char* kObjectName = "Main";
    static constexpr const char* kLogViewPath = "UI/Prefab/Common/LogView";
    // How long a blocking read of a shipped file waits for its fetch.
    static constexpr double kFetchLimitSeconds = 10;

    // The locator read hook: persistent copies first, the binding folder before the game folder.
    static vellum::ByteArray proxyLoad(const std::string& filename, int& size);
    // The locator existence hook: the path contains ".lua".
    static bool hasLua(const std::string& path);
    // Where the read hook finds `filename` (a file name ending in ".lua"), without reading
    // anything into the runtime or logging; none when the hook would return no bytes.
    static std::optional<std::string> locateScript(const std::string& filename);
    // The places the read hook looks, in its order.
    struct ScriptPlace {
        std::string path;
        bool persistent;
    };
    static std::vector<ScriptPlace> scriptPlaces(const std::string& filename);
    // Blocking URL read; none when the fetch fails, yields no bytes or passes ten seconds.
    static vellum::ByteArray wwwLoad(const std::string& fileName, int& size);

    // Native message entry: calls the global script function "onExternalInterface".
    void onExternalInterface(const std::string& jsonStr);

    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;
    bool receiveMessage(std::string_view method, std::string_view argument) override;

private:
    // Reads one place; `decided` is set when the search ends there (with or without bytes).
    static vellum::ByteArray readPlace(const ScriptPlace& place, int& size, bool& decided);
    // The first of places that decides the search (its bytes in `bytes`), or none.
    static const ScriptPlace* findPlace(const std::vector<ScriptPlace>& places, int& size, vellum::ByteArray& bytes);
    void seedVersionNumber();
};

}  // namespace moon::boot
