// What the device, its screen, graphics, input and memory say about themselves, as the
// information windows read it. On Linux the values the system has come from it (processor,
// memory, host name, kernel and distribution, battery, language); the rest are the stand-in's
// own fixed values, listed below with each field. A test profile replaces everything, the live
// screen and input values included, so texts built from it are the same on every machine.
//
// Enumeration values print as their value names (nameOf); vectors as "(x, y)" / "(x, y, z)"
// with one decimal (diagnostics/number_format.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace moon::engine {

enum class DeviceType { Unknown, Handheld, Console, Desktop };
enum class BatteryStatus { Unknown, Charging, Discharging, NotCharging, Full };
enum class OperatingSystemFamily { Other, MacOSX, Windows, Linux };
enum class GraphicsDeviceType { Null, OpenGLES2, OpenGLES3, OpenGLCore, Vulkan, Metal };
enum class NPOTSupport { None, Restricted, Full };
// Flags: a value prints as the names of its set bits joined by ", " ("None" when none is).
enum class CopyTextureSupport : int { None = 0, Basic = 1, Copy3D = 2, DifferentTypes = 4, TextureToRT = 8, RTToTexture = 16 };
enum class RuntimePlatform { LinuxPlayer, Android, IPhonePlayer, WindowsPlayer, OSXPlayer };
enum class SystemLanguage { Unknown, Chinese, ChineseSimplified, ChineseTraditional, English, French, German, Japanese, Korean, Russian, Spanish };
enum class ScreenOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, AutoRotation };
enum class CursorLockMode { None, Locked, Confined };
enum class DeviceOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };
enum class IMECompositionMode { Auto, On, Off };
enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

std::string nameOf(DeviceType v);
std::string nameOf(BatteryStatus v);
std::string nameOf(OperatingSystemFamily v);
std::string nameOf(GraphicsDeviceType v);
std::string nameOf(NPOTSupport v);
std::string nameOf(CopyTextureSupport v);
std::string nameOf(RuntimePlatform v);
std::string nameOf(SystemLanguage v);
std::string nameOf(ScreenOrientation v);
std::string nameOf(CursorLockMode v);
std::string nameOf(DeviceOrientation v);
std::string nameOf(IMECompositionMode v);
std::string nameOf(TouchPhase v);

struct Resolution {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
};

struct Touch {
    Vector2 position;
    Vector2 deltaPosition;
    Vector2 rawPosition;
    float pressure = 0;
    TouchPhase phase = TouchPhase::Began;
};

struct DeviceInfo {
    // System. Linux: the id is a digest of /etc/machine-id with the product name (the raw id
    // is meant to stay on the machine), the host name, /sys/class/dmi product name (else the
    // machine type), /proc/cpuinfo, the online processor count, cpufreq's maximum (else
    // /proc/cpuinfo's MHz), physical pages, uname with /etc/os-release, the first battery
    // under /sys/class/power_supply (none: Unknown and level -1), /dev/snd for audio.
    std::string deviceUniqueIdentifier;
    std::string deviceName;
    DeviceType deviceType = DeviceType::Desktop;
    std::string deviceModel;
    std::string processorType;
    int processorCount = 1;
    int processorFrequency = 0;  // MHz
    int systemMemorySize = 0;    // MiB
    OperatingSystemFamily operatingSystemFamily = OperatingSystemFamily::Linux;
    std::string operatingSystem;
    BatteryStatus batteryStatus = BatteryStatus::Unknown;
    float batteryLevel = -1;  // 0..1, negative when unknown
    bool supportsAudio = false;
    bool supportsLocationService = false;
    bool supportsAccelerometer = false;
    bool supportsGyroscope = false;
    bool supportsVibration = false;

    // Graphics: the stand-in draws with its own software raster, so these describe it.
    std::string graphicsDeviceName = "Software Raster";
    GraphicsDeviceType graphicsDeviceType = GraphicsDeviceType::Null;
    int graphicsMemorySize = 0;  // MiB
    int graphicsDeviceID = 0;
    std::string graphicsDeviceVendor = "moonhost";
    int graphicsDeviceVendorID = 0;
    std::string graphicsDeviceVersion = "Software Raster 1.0";
    bool graphicsMultiThreaded = false;
    int graphicsShaderLevel = 45;
    NPOTSupport npotSupport = NPOTSupport::Full;
    int maxTextureSize = 16384;
    int maxCubemapSize = 16384;
    CopyTextureSupport copyTextureSupport = CopyTextureSupport::None;
    int supportedRenderTargetCount = 1;
    bool supportsSparseTextures = false;
    bool supports3DTextures = false;
    bool supports3DRenderTextures = false;
    bool supports2DArrayTextures = false;
    bool supportsShadows = false;
    bool supportsRawShadowDepthSampling = false;
    bool supportsRenderToCubemap = false;
    bool supportsComputeShaders = false;
    bool supportsInstancing = false;
    bool supportsImageEffects = false;
    bool supportsCubemapArrayTextures = false;
    bool supportsMotionVectors = false;
    bool graphicsUVStartsAtTop = true;
    bool usesReversedZBuffer = false;

    // Application (product name and version from Application; the rest the stand-in's).
    std::string productName;
    std::string companyName = "moonhost";
    std::string identifier = "com.moonhost.client";
    std::string version;
    std::string engineVersion;  // kEngineVersion
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    SystemLanguage systemLanguage = SystemLanguage::Unknown;  // Linux: LC_ALL / LC_MESSAGES / LANG

    // Screen: the size from Screen at 60 Hz, the only resolution; 96 dpi, windowed.
    Resolution currentResolution;
    int screenWidth = 0;
    int screenHeight = 0;
    float dpi = 96;
    ScreenOrientation orientation = ScreenOrientation::LandscapeLeft;
    bool fullScreen = false;
    int sleepTimeout = -2;  // -1 never sleeps, -2 the system setting, else seconds
    bool cursorVisible = true;
    CursorLockMode cursorLockState = CursorLockMode::None;
    bool autorotateToLandscapeLeft = true;
    bool autorotateToLandscapeRight = true;
    bool autorotateToPortrait = false;
    bool autorotateToPortraitUpsideDown = false;
    std::vector<Resolution> resolutions;

    // Input: pointer, scroll, held button and typed text from Input this frame; no touch
    // screen, no input method.
    bool backButtonLeavesApp = false;
    DeviceOrientation deviceOrientation = DeviceOrientation::Unknown;
    bool mousePresent = true;
    Vector3 mousePosition;
    Vector2 mouseScrollDelta;
    bool anyKey = false;
    bool anyKeyDown = false;
    std::string inputString;
    bool imeIsSelected = false;
    IMECompositionMode imeCompositionMode = IMECompositionMode::Auto;
    bool compensateSensors = true;
    Vector2 compositionCursorPos;
    std::string compositionString;
    bool touchSupported = false;
    bool touchPressureSupported = false;
    bool stylusTouchSupported = false;
    bool simulateMouseWithTouches = true;
    bool multiTouchEnabled = false;
    std::vector<Touch> touches;

    // Profiler and memory, in bytes. The native heap figures come from the C allocator
    // (mallinfo2: in use, obtained from the system, free within it); the script heap from
    // the source the script runtime sets (setScriptHeapSource), 0 without one. The trace
    // file is the profiler's when a trace is being recorded to one (setProfilerLogFile).
    bool profilerSupported = true;
    bool profilerEnabled = false;
    bool enableBinaryLog = false;
    std::string logFile;
    int64_t monoUsedSize = 0;
    int64_t monoHeapSize = 0;
    int64_t usedHeapSize = 0;
    int64_t totalAllocatedMemory = 0;
    int64_t totalReservedMemory = 0;
    int64_t totalUnusedReservedMemory = 0;
    int64_t tempAllocatorSize = 4 * 1024 * 1024;  // the stand-in's fixed frame allocator
};

class Device {
public:
    // The engine's name and version as the environment window shows them.
    static constexpr std::string_view kEngineName = "Moonhost Engine";
    static constexpr std::string_view kEngineVersion = "1.0.0";

    // Everything now: the system's values (read once, then kept), the live screen, input and
    // memory figures; or the test profile when one is set.
    static DeviceInfo current();
    // The values read from the system and the stand-in defaults, without live figures.
    static const DeviceInfo& system();

    // Replaces every value (none: back to the system's).
    static void setProfile(std::optional<DeviceInfo> profile);

    // Script heap in use and reserved, bytes; set by the layer that runs scripts.
    static void setScriptHeapSource(std::function<void(int64_t& used, int64_t& reserved)> source);
    // The file a running trace will be written to (empty: none).
    static void setProfilerLogFile(std::string path);
};

}  // namespace moon::engine
