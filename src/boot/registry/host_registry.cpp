// Registration order: the engine's base object types, the host's top-level classes, then the
// engine's modules, then the binding layer's module, then the classes reached only through the
// reflective lookup. Each entry is the bind function beside its class; nothing registers itself.
#include "boot/registry/host_registry.h"

#include <optional>
#include <string>

#include "boot/bind/eventer_bind.h"
#include "boot/bind/lua_behaviour_bind.h"
#include "boot/bind/packaged_bind.h"
#include "boot/registry/common_interface_bind.h"
#include "engine/bind/engine_bind.h"
#include "engine/font.h"
#include "net/bind/host_to_ios_bind.h"
#include "net/bind/socket_manager_bind.h"
#include "net/bind/ym_chat_bind.h"
#include "net/ym_start_send_data.h"
#include "platform/bind/java_bind.h"
#include "platform/bind/packages_bind.h"
#include "platform/webview/web_panel.h"
#include "presentation/bind/raw_graphic_bind.h"
#include "resources/bind/file_utils_bind.h"
#include "resources/bind/load_asset_bind.h"
#include "resources/bind/lzma_bind.h"
#include "resources/bind/update_set_bind.h"
#include "resources/bind/web_download_bind.h"
#include "transcode/bind/misc_bind.h"
#include "transcode/misc.h"
#include "vellum/layer_bind.h"
#include "vellum/registry.h"
#include "vellum/system_library.h"

namespace moon::boot {

void registerHostClasses(vellum::Registry& r) {
    // The engine's base object types, which every component class below derives from.
    engine::bindEngineObjects(r);
    // Top-level classes.
    bindCommonInterface(r);
    vellum::bindDebugger(r);
    platform::bindWebPanel(r);
    net::bindYmChat(r);
    net::bindYmStartSendData(r);
    net::bindYmCustomMessage(r);
    bindLuaBehaviour(r);
    presentation::bindRawGraphic(r);
    resources::bindWebDownload(r);
    net::bindSocketManager(r);
    bindEventer(r);
    resources::bindFileUtils(r);
    resources::bindUtil(r);
    net::bindHostToIOS(r);
    transcode::bindUSINIT(r);
    transcode::bindMisc(r);
    bindAndroidZip(r);
    bindAndroidHelper(r);
    resources::bindUpdateSet(r);
    // The language library: its classes, its generic callback types (named by type and argument
    // names), the dictionary, path and file classes.
    vellum::bindSystemClasses(r);
    r.defineCallback<void()>("System.Action");
    r.defineCallback<void(int)>("System.Action_int");
    r.defineCallback<void(int, int)>("System.Action_int_int");
    // A text that may be nil (the download completion's error).
    r.defineCallback<void(std::optional<std::string>, int)>("System.Action_string_int");
    r.defineCallback<void(int, std::string)>("System.Action_int_string");
    r.defineCallback<void(int, uint64_t)>("System.Action_int_ulong");
    r.defineCallback<void(int, uint64_t, std::string)>("System.Action_int_ulong_string");
    r.defineCallback<void(uint64_t, std::string, std::string, int)>("System.Action_ulong_string_string_int");
    r.defineCallback<void(std::shared_ptr<net::YmStartSendData>)>("System.Action_YmStartSendData");
    // Completions whose first text is the error, nil on success.
    r.defineCallback<void(std::optional<std::string>, std::string, std::shared_ptr<transcode::MiscInfo>)>(
        "System.Action_string_string_INFO");
    r.defineCallback<void(std::optional<std::string>, std::string, vellum::ByteArray)>("System.Action_string_string_bytes");
    r.defineCallback<void(std::optional<std::string>, std::string, void*, int)>("System.Action_string_string_IntPtr_int");
    r.defineCallback<void(std::optional<std::string>, std::shared_ptr<transcode::MiscInfo>)>("System.Action_string_INFO");
    r.defineCallback<void(std::string)>("System.Action_string");
    r.defineCallback<void(engine::Font*)>("System.Action_Font");
    r.defineCallback<void(std::shared_ptr<platform::WebPanelMessage>)>("System.Action_WebPanelMessage");
    r.defineCallback<bool(int)>("System.Predicate_int");
    r.defineCallback<int(int, int)>("System.Comparison_int");
    r.defineCallback<int(int)>("System.Func_int_int");
    vellum::bindSystemCollections(r);
    // The engine's modules.
    engine::bindEngine(r);
    engine::bindEngineLoading(r);
    engine::bindEngineCore(r);
    engine::bindTransform(r);
    platform::bindJava(r);
    engine::bindInput(r);
    engine::bindPhysics(r);
    engine::bindGraphicsData(r);
    engine::bindDeviceQueries(r);
    engine::bindUi(r);
    engine::bindRaycasters(r);
    engine::bindMaskableGraphic(r);
    engine::bindUiToolkit(r);
    engine::bindProfiling(r);
    engine::bindTriggerEvent(r);
    engine::bindEventActions(r);
    engine::bindEngineEvents(r);
    engine::bindEngineCallbacks(r);
    engine::bindLogCallback(r);
    engine::bindRenderCallbacks(r);
    // The standard image effects.
    engine::bindImageEffects(r);
    // Nested host records.
    bindLuaBehaviourValueData(r);
    // The skeletal-animation package.
    platform::bindSkeleton(r);
    // Misc.INFO and the Misc creators.
    transcode::bindMiscInfoAndCreators(r);
    // The binding layer's module.
    vellum::bindScriptLocator(r);
    // The web view's callback creators.
    platform::bindWebPanelCallbacks(r);
    // The bundle reader's creators.
    transcode::bindBundleCreators(r);
    bindAndroidHelperCreator(r);
    // The engine types registered on first use.
    engine::bindEngineFirstUse(r);
    // Reached only through Vellum.GetType(name).
    r.defineReflected("LZMA", resources::bindLzma);
    r.defineReflected("LzmaHelper", resources::bindLzmaHelper);
    r.defineReflected("LoadAsset", resources::bindLoadAsset);
}

}  // namespace moon::boot
