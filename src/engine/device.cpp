// Device queries: system values read from Linux once, live screen, input and memory figures
// read on each call, and the test profile that replaces them all.
#include "engine/device.h"

#include <malloc.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "engine/application.h"
#include "engine/input.h"
#include "engine/profiler.h"
#include "engine/screen.h"

namespace moon::engine {

namespace {

// Builds a DeviceInfo from two kinds of source and turns the device enumerations into text.
// Device::system reads the slow, fixed facts once and keeps them; Device::current copies that
// result and fills in the live figures. A profile, when set, is returned whole in place of both.
// The profile, the script heap source and the profiler log path sit in one shared state behind a
// mutex.
template <typename E, size_t N>
std::string fromTable(E v, const char* const (&names)[N]) {
    // A negative value becomes a huge index here, so the single bound check below covers both
    // ends.
    const size_t i = size_t(v);
    // Values outside the table come out as their number, such as "9", so the tables must list the
    // names in enumerator order starting at 0.
    return i < N ? names[i] : std::to_string(int(v));
}

}  // namespace

std::string nameOf(DeviceType v) { return fromTable(v, {"Unknown", "Handheld", "Console", "Desktop"}); }
std::string nameOf(BatteryStatus v) { return fromTable(v, {"Unknown", "Charging", "Discharging", "NotCharging", "Full"}); }
std::string nameOf(OperatingSystemFamily v) { return fromTable(v, {"Other", "MacOSX", "Windows", "Linux"}); }
std::string nameOf(GraphicsDeviceType v) {
    return fromTable(v, {"Null", "OpenGLES2", "OpenGLES3", "OpenGLCore", "Vulkan", "Metal"});
}
std::string nameOf(NPOTSupport v) { return fromTable(v, {"None", "Restricted", "Full"}); }
std::string nameOf(CopyTextureSupport v) {
    static const char* const names[] = {"Basic", "Copy3D", "DifferentTypes", "TextureToRT", "RTToTexture"};
    std::string out;
    // The value is a set of flags, one bit per name: 5 has bits 0 and 2 set and gives "Basic,
    // DifferentTypes". No known bit gives "None".
    for (int bit = 0; bit < 5; ++bit)
        if (int(v) & (1 << bit)) out += (out.empty() ? "" : ", ") + std::string(names[bit]);
    return out.empty() ? "None" : out;
}
std::string nameOf(RuntimePlatform v) {
    return fromTable(v, {"LinuxPlayer", "Android", "IPhonePlayer", "WindowsPlayer", "OSXPlayer"});
}
std::string nameOf(SystemLanguage v) {
    return fromTable(v, {"Unknown", "Chinese", "ChineseSimplified", "ChineseTraditional", "English", "French", "German",
                         "Japanese", "Korean", "Russian", "Spanish"});
}
std::string nameOf(ScreenOrientation v) {
    return fromTable(v, {"Unknown", "Portrait", "PortraitUpsideDown", "LandscapeLeft", "LandscapeRight", "AutoRotation"});
}
std::string nameOf(CursorLockMode v) { return fromTable(v, {"None", "Locked", "Confined"}); }
std::string nameOf(DeviceOrientation v) {
    return fromTable(v, {"Unknown", "Portrait", "PortraitUpsideDown", "LandscapeLeft", "LandscapeRight", "FaceUp", "FaceDown"});
}
std::string nameOf(IMECompositionMode v) { return fromTable(v, {"Auto", "On", "Off"}); }
std::string nameOf(TouchPhase v) { return fromTable(v, {"Began", "Moved", "Stationary", "Ended", "Canceled"}); }

namespace {

// A file that is absent or unreadable gives an empty string, which callers take as the cue to use
// a fallback.
std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// The value of the first "key<spaces/tabs>: value" line of /proc/cpuinfo with that key.
std::string cpuinfoValue(std::string_view key) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // This prefix test only narrows the lines down. For the key "model", the line "model name
        // : X" passes it and is rejected by the exact comparison below, once the padding before
        // the colon is removed.
        if (line.compare(0, key.size(), key) != 0) continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string_view name(line.data(), colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name != key) continue;
        // Skips the spaces after the colon; a key with nothing after it gives an empty string.
        size_t start = line.find_first_not_of(' ', colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

std::string osReleaseName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            // Twelve is the length of "PRETTY_NAME=".
            std::string v = line.substr(12);
            // The value may be quoted, so the first and last characters are cut off together. The
            // size check keeps the length from going below zero on a lone quote.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
            return v;
        }
    return {};
}

// Two 64-bit FNV-1a digests with different seeds, as 32 hex digits.
std::string digestHex(std::string_view text) {
    // Both passes mix in the same bytes and differ only in the starting value h, which yields two
    // 64-bit halves.
    auto fnv = [&](uint64_t h) {
        for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
        return h;
    };
    // Room for 32 hex digits and the terminating zero; the zero-padded width keeps the length
    // constant.
    char out[33];
    std::snprintf(out, sizeof out, "%016llx%016llx", (unsigned long long)fnv(0xcbf29ce484222325ULL),
                  (unsigned long long)fnv(0x84222325cbf29ce4ULL));
    return out;
}

SystemLanguage languageOf(std::string_view locale) {
    auto starts = [&](std::string_view p) { return locale.substr(0, p.size()) == p; };
    // The specific Chinese prefixes must come before the plain "zh" test, which would otherwise
    // catch them all. "zh_CN.UTF-8" gives ChineseSimplified, and a bare "zh" gives Chinese.
    if (starts("zh_CN") || starts("zh_SG") || starts("zh-Hans")) return SystemLanguage::ChineseSimplified;
    if (starts("zh_TW") || starts("zh_HK") || starts("zh-Hant")) return SystemLanguage::ChineseTraditional;
    if (starts("zh")) return SystemLanguage::Chinese;
    if (starts("en")) return SystemLanguage::English;
    if (starts("fr")) return SystemLanguage::French;
    if (starts("de")) return SystemLanguage::German;
    if (starts("ja")) return SystemLanguage::Japanese;
    if (starts("ko")) return SystemLanguage::Korean;
    if (starts("ru")) return SystemLanguage::Russian;
    if (starts("es")) return SystemLanguage::Spanish;
    return SystemLanguage::Unknown;
}

void readBattery(DeviceInfo& d) {
    std::error_code ec;
    // With the error code overload, a machine that lacks this directory gives an empty range, and
    // the battery fields keep their defaults.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", ec)) {
        const std::string dir = entry.path().string();
        if (readFirstLine(dir + "/type") != "Battery") continue;
        const std::string status = readFirstLine(dir + "/status");
        d.batteryStatus = status == "Charging"       ? BatteryStatus::Charging
                          : status == "Discharging"  ? BatteryStatus::Discharging
                          : status == "Not charging" ? BatteryStatus::NotCharging
                          : status == "Full"         ? BatteryStatus::Full
                                                     : BatteryStatus::Unknown;
        const std::string capacity = readFirstLine(dir + "/capacity");
        char* end = nullptr;
        const long percent = std::strtol(capacity.c_str(), &end, 10);
        // Accepts only a complete number from 0 to 100: "85" becomes 0.85, while an empty text or
        // "85%" leaves the level as it was.
        if (!capacity.empty() && end && *end == '\0' && percent >= 0 && percent <= 100) d.batteryLevel = float(percent) / 100.0f;
        // Stops at the first battery, so further ones are not read or combined.
        return;
    }
}

DeviceInfo readSystem() {
    DeviceInfo d;
    utsname u{};
    const bool haveUname = uname(&u) == 0;
    const std::string machine = haveUname ? u.machine : "";

    const std::string machineId = readFirstLine("/etc/machine-id");
    // The machine id is mixed with the product name, so two products on one machine get different
    // identifiers, and the same product gets the same one on each run.
    d.deviceUniqueIdentifier = digestHex(machineId + "\n" + Application::productName());
    char host[256] = {};
    // The buffer is zeroed and its last byte is withheld from the call, so the name ends in a zero
    // even when it is cut short.
    if (gethostname(host, sizeof host - 1) == 0) d.deviceName = host;
    d.deviceModel = readFirstLine("/sys/class/dmi/id/product_name");
    if (d.deviceModel.empty()) d.deviceModel = machine;

    d.processorType = cpuinfoValue("model name");
    // The processor name is looked for under "model name", then "Hardware", and finally falls back
    // to the machine name from uname.
    if (d.processorType.empty()) d.processorType = cpuinfoValue("Hardware");
    if (d.processorType.empty()) d.processorType = machine;
    if (long n = sysconf(_SC_NPROCESSORS_ONLN); n > 0) d.processorCount = int(n);
    // The cpufreq file holds kHz, so 3600000 becomes 3600 MHz. A missing file reads as 0 and leads
    // to the MHz line of /proc/cpuinfo.
    if (long khz = std::atol(readFirstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq").c_str()); khz > 0)
        d.processorFrequency = int(khz / 1000);
    else if (double mhz = std::atof(cpuinfoValue("cpu MHz").c_str()); mhz > 0)
        d.processorFrequency = int(mhz);
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // Multiplies in 64 bits before dividing down to mebibytes: 4194304 pages of 4096 bytes give
    // 16384.
    if (pages > 0 && pageSize > 0) d.systemMemorySize = int(int64_t(pages) * pageSize / (1024 * 1024));

    if (haveUname) {
        d.operatingSystem = std::string(u.sysname) + " " + u.release;
        if (std::string pretty = osReleaseName(); !pretty.empty()) d.operatingSystem += " " + pretty;
        d.operatingSystem += sizeof(void*) == 8 ? " 64bit" : " 32bit";
    }
    readBattery(d);
    std::error_code ec;
    d.supportsAudio = std::filesystem::is_directory("/dev/snd", ec);

    d.productName = Application::productName();
    d.version = Application::version();
    d.engineVersion = std::string(Device::kEngineVersion);
    // Follows the POSIX order of precedence. The first variable that is set and not empty decides,
    // even if its language is not recognised.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(var); v && *v) {
            d.systemLanguage = languageOf(v);
            break;
        }
    return d;
}

struct DeviceState {
    std::mutex mutex;
    std::optional<DeviceInfo> profile;
    std::function<void(int64_t&, int64_t&)> scriptHeap;
    std::string profilerLogFile;
};

DeviceState& state() {
    static DeviceState s;
    return s;
}

}  // namespace

// The function-local static runs readSystem on the first call only, so the product name, version
// and language are those in force at that moment.
const DeviceInfo& Device::system() {
    static const DeviceInfo info = readSystem();
    return info;
}

// Works on copies: the caller owns the returned DeviceInfo, and changing it does not touch the
// cached system values or the profile.
DeviceInfo Device::current() {
    DeviceState& s = state();
    std::function<void(int64_t&, int64_t&)> scriptHeap;
    {
        std::lock_guard lock(s.mutex);
        if (s.profile) return *s.profile;
        // The source is copied under the lock and called later without it. The mutex is not
        // recursive, so a source that called back into one of the setters would otherwise
        // deadlock.
        scriptHeap = s.scriptHeap;
    }
    DeviceInfo d = system();
    d.screenWidth = Screen::width();
    d.screenHeight = Screen::height();
    d.currentResolution = {d.screenWidth, d.screenHeight, 60};
    // The list holds a single entry, the current screen size.
    d.resolutions = {d.currentResolution};

    d.mousePosition = Input::mousePosition();
    d.mouseScrollDelta = Input::mouseScrollDelta();
    d.anyKey = Input::GetMouseButton(0);
    d.anyKeyDown = Input::GetMouseButtonDown(0);
    d.inputString = Input::inputString();

    const struct mallinfo2 m = mallinfo2();
    // The heap's in-use bytes and the separately mapped blocks add up to the used size. With an
    // arena of 100, 70 of it in use and 20 mapped, used is 90, reserved is 120 and unused is 30.
    d.usedHeapSize = int64_t(m.uordblks + m.hblkhd);
    d.totalAllocatedMemory = d.usedHeapSize;
    d.totalReservedMemory = int64_t(m.arena + m.hblkhd);
    d.totalUnusedReservedMemory = int64_t(m.fordblks);
    // Fills the two fields by reference, the used size first and the heap size second; with no
    // source set they keep the values copied from system().
    if (scriptHeap) scriptHeap(d.monoUsedSize, d.monoHeapSize);

    d.profilerEnabled = Profiler::on();
    {
        std::lock_guard lock(s.mutex);
        // The log path is reported only while the profiler is on, and enableBinaryLog follows from
        // it: no path means no binary log.
        d.logFile = d.profilerEnabled ? s.profilerLogFile : std::string();
    }
    d.enableBinaryLog = !d.logFile.empty();
    return d;
}

// Passing an empty optional removes the profile, after which current() returns real values again.
void Device::setProfile(std::optional<DeviceInfo> profile) {
    std::lock_guard lock(state().mutex);
    state().profile = std::move(profile);
}

void Device::setScriptHeapSource(std::function<void(int64_t&, int64_t&)> source) {
    std::lock_guard lock(state().mutex);
    state().scriptHeap = std::move(source);
}

void Device::setProfilerLogFile(std::string path) {
    std::lock_guard lock(state().mutex);
    state().profilerLogFile = std::move(path);
}

}  // namespace moon::engine
