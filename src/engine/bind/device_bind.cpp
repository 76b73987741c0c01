// What the device, its graphics, the quality levels and the profiler say, as scripts read them
// (Engine.SystemInfo, Engine.Graphics, Engine.QualitySettings, Engine.Profiling.Profiler), and
// the log's message event (Engine.Application.logMessageReceived with its type LogCallback).
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/application.h"
#include "engine/bind/engine_bind.h"
#include "engine/device.h"
#include "engine/profiler.h"
#include "engine/profiler_samples.h"
#include "engine/quality_settings.h"
#include "engine/texture.h"
#include "vellum/registry.h"

namespace moon::engine {

namespace {

// The log-message callback: text, stack trace, kind (Engine.LogType's numbers).
struct LogCallbackType {
    using Signature = void(std::string, std::string, int);
};

// Enumeration values as the engine numbers them, where ours are numbered otherwise.
int engineNumber(GraphicsDeviceType t) {
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added device type that has no number here.
    switch (t) {
        case GraphicsDeviceType::Null: return 4;
        case GraphicsDeviceType::OpenGLES2: return 8;
        case GraphicsDeviceType::OpenGLES3: return 11;
        case GraphicsDeviceType::Metal: return 16;
        case GraphicsDeviceType::OpenGLCore: return 17;
        case GraphicsDeviceType::Vulkan: return 21;
    }
    // Only a value outside the enumerators gets here; it reads the same as Null.
    return 4;
}

// Engine.Graphics has no object of its own here: its queries read the device.
struct GraphicsQueries {};

// A class-wide read of one value of the device's current description.
template <typename F>
auto now(F field) {
    // The field reader is captured by value because the returned closure outlives this call.
    // Device::current() runs inside the closure, so each read sees the description of that moment
    // and not the one at binding time. The plain lambda return type drops references, so scripts
    // get a copy of a string and not a reference into the device's record.
    return [field] { return field(Device::current()); };
}

}  // namespace

// Registers three script classes: SystemInfo, QualitySettings and Graphics. Binding only stores
// closures and reads no device value itself. The quoted names are what scripts look up, so
// renaming one breaks the scripts that use it, while a C++ field can be renamed freely as long as
// its reader here follows.
void bindDeviceQueries(vellum::Registry& r) {
    using D = DeviceInfo;
    // Each property here gets a reader and no setter. Enumerations go out as integers: deviceType,
    // batteryStatus, npotSupport and the others cast with int() expose their C++ values directly,
    // so reordering those enumerators changes what scripts read. graphicsDeviceType goes through
    // engineNumber instead, because its C++ values differ from the script numbers.
    r.defineClass<Device>("Engine.SystemInfo")
        .staticProperty("deviceUniqueIdentifier", now([](const D& d) { return d.deviceUniqueIdentifier; }))
        .staticProperty("deviceName", now([](const D& d) { return d.deviceName; }))
        .staticProperty("deviceType", now([](const D& d) { return int(d.deviceType); }))
        .staticProperty("deviceModel", now([](const D& d) { return d.deviceModel; }))
        .staticProperty("processorType", now([](const D& d) { return d.processorType; }))
        .staticProperty("processorCount", now([](const D& d) { return d.processorCount; }))
        .staticProperty("processorFrequency", now([](const D& d) { return d.processorFrequency; }))
        .staticProperty("systemMemorySize", now([](const D& d) { return d.systemMemorySize; }))
        .staticProperty("operatingSystemFamily", now([](const D& d) { return int(d.operatingSystemFamily); }))
        .staticProperty("operatingSystem", now([](const D& d) { return d.operatingSystem; }))
        .staticProperty("batteryStatus", now([](const D& d) { return int(d.batteryStatus); }))
        .staticProperty("batteryLevel", now([](const D& d) { return d.batteryLevel; }))
        .staticProperty("supportsAudio", now([](const D& d) { return d.supportsAudio; }))
        .staticProperty("supportsLocationService", now([](const D& d) { return d.supportsLocationService; }))
        .staticProperty("supportsAccelerometer", now([](const D& d) { return d.supportsAccelerometer; }))
        .staticProperty("supportsGyroscope", now([](const D& d) { return d.supportsGyroscope; }))
        .staticProperty("supportsVibration", now([](const D& d) { return d.supportsVibration; }))
        .staticProperty("graphicsDeviceName", now([](const D& d) { return d.graphicsDeviceName; }))
        .staticProperty("graphicsDeviceType", now([](const D& d) { return engineNumber(d.graphicsDeviceType); }))
        .staticProperty("graphicsMemorySize", now([](const D& d) { return d.graphicsMemorySize; }))
        .staticProperty("graphicsDeviceID", now([](const D& d) { return d.graphicsDeviceID; }))
        .staticProperty("graphicsDeviceVendor", now([](const D& d) { return d.graphicsDeviceVendor; }))
        .staticProperty("graphicsDeviceVendorID", now([](const D& d) { return d.graphicsDeviceVendorID; }))
        .staticProperty("graphicsDeviceVersion", now([](const D& d) { return d.graphicsDeviceVersion; }))
        .staticProperty("graphicsMultiThreaded", now([](const D& d) { return d.graphicsMultiThreaded; }))
        .staticProperty("graphicsShaderLevel", now([](const D& d) { return d.graphicsShaderLevel; }))
        .staticProperty("npotSupport", now([](const D& d) { return int(d.npotSupport); }))
        .staticProperty("maxTextureSize", now([](const D& d) { return d.maxTextureSize; }))
        .staticProperty("maxCubemapSize", now([](const D& d) { return d.maxCubemapSize; }))
        .staticProperty("copyTextureSupport", now([](const D& d) { return int(d.copyTextureSupport); }))
        .staticProperty("supportedRenderTargetCount", now([](const D& d) { return d.supportedRenderTargetCount; }))
        .staticProperty("supportsSparseTextures", now([](const D& d) { return d.supportsSparseTextures; }))
        .staticProperty("supports3DTextures", now([](const D& d) { return d.supports3DTextures; }))
        .staticProperty("supports3DRenderTextures", now([](const D& d) { return d.supports3DRenderTextures; }))
        .staticProperty("supports2DArrayTextures", now([](const D& d) { return d.supports2DArrayTextures; }))
        .staticProperty("supportsShadows", now([](const D& d) { return d.supportsShadows; }))
        .staticProperty("supportsRawShadowDepthSampling", now([](const D& d) { return d.supportsRawShadowDepthSampling; }))
        .staticProperty("supportsRenderToCubemap", now([](const D& d) { return d.supportsRenderToCubemap; }))
        .staticProperty("supportsComputeShaders", now([](const D& d) { return d.supportsComputeShaders; }))
        .staticProperty("supportsInstancing", now([](const D& d) { return d.supportsInstancing; }))
        .staticProperty("supportsImageEffects", now([](const D& d) { return d.supportsImageEffects; }))
        .staticProperty("supportsCubemapArrayTextures", now([](const D& d) { return d.supportsCubemapArrayTextures; }))
        .staticProperty("supportsMotionVectors", now([](const D& d) { return d.supportsMotionVectors; }))
        .staticProperty("graphicsUVStartsAtTop", now([](const D& d) { return d.graphicsUVStartsAtTop; }))
        .staticProperty("usesReversedZBuffer", now([](const D& d) { return d.usesReversedZBuffer; }));

    using Q = QualitySettings;
    // The settable properties pair a getter with a setter that hands the value straight to
    // QualitySettings. Nothing is range-checked here, so any limit on a value has to be kept by
    // the setter that receives it. names has a getter alone, and the level changes through
    // SetQualityLevel.
    r.defineClass<Q>("Engine.QualitySettings")
        .staticProperty("names", [] { return Q::names(); })
        .function("GetQualityLevel", [] { return Q::GetQualityLevel(); })
        .function("SetQualityLevel", [](int index, std::optional<bool> applyExpensiveChanges) {
            // The second argument may be left out by a script and then counts as true:
            // SetQualityLevel(2) does the same as SetQualityLevel(2, true).
            Q::SetQualityLevel(index, applyExpensiveChanges.value_or(true));
        })
        .staticProperty("vSyncCount", [] { return Q::vSyncCount(); }, [](int v) { Q::setVSyncCount(v); })
        .staticProperty("antiAliasing", [] { return Q::antiAliasing(); }, [](int v) { Q::setAntiAliasing(v); })
        .staticProperty("pixelLightCount", [] { return Q::pixelLightCount(); }, [](int v) { Q::setPixelLightCount(v); })
        .staticProperty("shadowDistance", [] { return Q::shadowDistance(); }, [](float v) { Q::setShadowDistance(v); })
        .staticProperty("lodBias", [] { return Q::lodBias(); }, [](float v) { Q::setLodBias(v); })
        .staticProperty("masterTextureLimit", [] { return Q::masterTextureLimit(); },
                        [](int v) { Q::setMasterTextureLimit(v); });

    // GraphicsQueries is an empty type that only gives the registry a C++ class to tie this name
    // to; the entries are closures that need no instance.
    r.defineClass<GraphicsQueries>("Engine.Graphics")
        // The software raster counts as the middle tier (Tier2 = 1) for shader level 35 to 49.
        .staticProperty("activeTier", [] {
            int level = Device::current().graphicsShaderLevel;
            // The higher bound is tested first because a level of 50 also passes the test for 35.
            // Level 50 gives 2, 45 gives 1 and 30 gives 0.
            return level >= 50 ? 2 : level >= 35 ? 1 : 0;
        })
        // It blends in gamma space (ColorSpace.Gamma = 0).
        .staticProperty("activeColorSpace", [] { return 0; })
        .function("CopyTexture", [](Texture2D* src, Texture2D* dst) {
            // Both pointers are checked before the size test below dereferences them. The two
            // checks run before any pixel is written, so a refused copy leaves the destination as
            // it was.
            if (!src || !dst) throw std::invalid_argument("CopyTexture needs a source and a destination texture");
            // The loops below take their bounds from the source alone, so equal sizes are what
            // keeps each write inside the destination. A 64x64 source with a 32x32 destination is
            // refused, with both sizes in the message.
            if (src->width() != dst->width() || src->height() != dst->height())
                throw std::invalid_argument("CopyTexture: the source is " + std::to_string(src->width()) + "x" +
                                            std::to_string(src->height()) + ", the destination " +
                                            std::to_string(dst->width()) + "x" + std::to_string(dst->height()));
            // Pixels go one at a time through the textures' own accessors, so this code needs no
            // knowledge of how either one stores them. The cost grows with the area: 256x256 takes
            // 65536 reads and as many writes.
            for (int y = 0; y < src->height(); ++y)
                for (int x = 0; x < src->width(); ++x) dst->SetPixel32(x, y, src->GetPixel32(x, y));
        });
}

// Registers the profiler class for scripts. The properties and the memory figures repeat what the
// device description holds when they are asked; nothing is measured here. BeginSample and
// EndSample pass straight to ProfilerSamples, and since EndSample carries no name, it is
// ProfilerSamples that settles which sample ends.
void bindProfiling(vellum::Registry& r) {
    using D = DeviceInfo;
    // In GetRuntimeMemorySizeLong a null object counts as 0 bytes. For others the call is virtual,
    // so each class decides what it counts: an AssetBundle includes its data, while its main
    // asset, a view into that data, leaves it out, and adding the two does not count the bytes
    // twice.
    r.defineClass<Profiler>("Engine.Profiling.Profiler")
        .staticProperty("supported", now([](const D& d) { return d.profilerSupported; }))
        // Recording is started by the run (moonhost run --profile FILE), which writes the file.
        .staticProperty("enabled", now([](const D& d) { return d.profilerEnabled; }))
        .staticProperty("enableBinaryLog", now([](const D& d) { return d.enableBinaryLog; }))
        .staticProperty("logFile", now([](const D& d) { return d.logFile; }))
        .staticProperty("usedHeapSizeLong", now([](const D& d) { return d.usedHeapSize; }))
        .function("GetMonoUsedSizeLong", [] { return Device::current().monoUsedSize; })
        .function("GetMonoHeapSizeLong", [] { return Device::current().monoHeapSize; })
        .function("GetTotalAllocatedMemoryLong", [] { return Device::current().totalAllocatedMemory; })
        .function("GetTotalReservedMemoryLong", [] { return Device::current().totalReservedMemory; })
        .function("GetTotalUnusedReservedMemoryLong", [] { return Device::current().totalUnusedReservedMemory; })
        .function("GetTempAllocatorSize", [] { return Device::current().tempAllocatorSize; })
        .function("GetRuntimeMemorySizeLong", [](const Object* o) { return o ? o->runtimeMemorySize() : int64_t(0); })
        .function("BeginSample", [](const std::string& name) { ProfilerSamples::begin(name); })
        .function("EndSample", [] { ProfilerSamples::end(); });
}

// Exposes the log's message event as a readable and writable property. Writing it goes through
// setLogMessageReceived, so an empty callback from a script also removes the log listener, and a
// non-empty one adds it if there is none.
void bindLogCallback(vellum::Registry& r) {
    // LogCallbackType ties the property to the script type named LogCallback. Its signature has to
    // stay in step with Application::LogCallback, because the getter builds one from the other and
    // the setter passes cb.fn back: text, stack trace, then the kind as an integer.
    r.defineClass<Application>("Engine.Application")
        .staticProperty("logMessageReceived",
                        [] { return vellum::Callback<LogCallbackType>(Application::logMessageReceived()); },
                        [](vellum::Callback<LogCallbackType> cb) { Application::setLogMessageReceived(cb.fn); })
        .callback<LogCallbackType>("LogCallback");
}

}  // namespace moon::engine
