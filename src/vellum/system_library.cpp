// GC, TimeSpan, DateTime, StringDictionary, Path and File.
#include "vellum/system_library.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "vellum/registry.h"
#include "vellum/state.h"

namespace moon::vellum {

namespace {

// Registers two tick-based time types, the script heap's collector functions, a text dictionary,
// path text operations and whole-file access. Each time type holds one signed 64-bit tick count;
// calendar fields and text are worked out from it on demand, and arithmetic returns a new value
// instead of changing its operands. Script numbers are doubles, so seconds are rounded to ticks on
// the way in and ticks leave as doubles. File reads and writes go through readWhole and
// writeWhole, whose exceptions the trampoline turns into Lua errors.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// Ticks from 0001-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;

// A signed length of time. Integer division truncates toward zero, so the properties of a negative
// span are negative too: minus 90 minutes has Hours -1 and Minutes -30.
struct TimeSpan {
    int64_t ticks = 0;
    // Rounds to the nearest tick; a plain cast would cut off a tick whenever the product lands
    // just below a whole number.
    static TimeSpan fromSeconds(double s) { return {int64_t(std::llround(s * double(kTicksPerSecond)))}; }
    double totalSeconds() const { return double(ticks) / double(kTicksPerSecond); }
    // [-][d.]hh:mm:ss[.fffffff]
    std::string text() const {
        // The parts come from the magnitude and the sign is written once in front; otherwise each
        // field would carry its own minus.
        int64_t t = ticks < 0 ? -ticks : ticks;
        int64_t days = t / kTicksPerDay, rest = t % kTicksPerDay;
        // For 90061.5 seconds one day is split off, and the rest gives h 1, m 1, s 1 and f
        // 5000000, so the text is 1.01:01:01.5000000.
        int64_t h = rest / (3600 * kTicksPerSecond), m = rest / (60 * kTicksPerSecond) % 60,
                s = rest / kTicksPerSecond % 60, f = rest % kTicksPerSecond;
        std::string out = ticks < 0 ? "-" : "";
        if (days) out += fmt::format("{}.", days);
        out += fmt::format("{:02}:{:02}:{:02}", h, m, s);
        if (f) out += fmt::format(".{:07}", f);
        return out;
    }
};

struct DateTime {
    int64_t ticks = kUnixEpochTicks;  // UTC
    static DateTime now() {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        // A tick is 100 nanoseconds, so the division gives ticks since 1970, which the epoch
        // constant moves to the count from year 1.
        return {kUnixEpochTicks + std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100};
    }
    std::tm parts() const {
        // Rounds down rather than toward zero, so times before 1970 fall in the right second: one
        // tick before the epoch divides to 0, and the correction makes it -1, which is 23:59:59 of
        // the day before.
        std::time_t secs = std::time_t((ticks - kUnixEpochTicks) / kTicksPerSecond -
                                       ((ticks - kUnixEpochTicks) % kTicksPerSecond < 0 ? 1 : 0));
        std::tm tm{};
        // Fills the caller's struct in UTC, with no static buffer shared between threads as gmtime
        // has.
        gmtime_r(&secs, &tm);
        return tm;
    }
    std::string text() const {
        std::tm tm = parts();
        // The tm struct counts years from 1900 and months from 0; the fraction of a second is
        // dropped.
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                           tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
};

struct StringDictionary {
    // An ordered map, so Keys lists the keys in sorted order, not in the order they were added.
    std::map<std::string, std::string> items;
};

// An empty type that only gives defineClass a distinct C++ type for a class made of static
// functions, as Path and File do below.
struct GC {};
// The collector's functions take no arguments; they read the state from the call.
void noArguments(const Varargs& a) {
    if (a.count != 0) throw ArgumentError(msg::format(msg::kNoOverload, a.count));
}
struct Path {};
struct File {};

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Only a failed open throws; an empty file gives an empty string.
    if (!in) throw std::runtime_error("Could not find file '" + path + "'.");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeWhole(const std::string& path, std::span<const uint8_t> bytes) {
    // Truncates on open, so the old content is gone even when the write after it fails.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Could not write file '" + path + "'.");
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("Could not write file '" + path + "'.");
}

}  // namespace

void bindSystemClasses(Registry& r) {
    r.defineClass<GC>("System.GC")
        .function("Collect", [](Varargs a) {
            noArguments(a);
            // The full collection comes first, so references that finalizers drop during it are
            // released by the next line. Script objects freed by that release wait for a later
            // collection.
            lua_gc(a.L, LUA_GCCOLLECT, 0);
            detail::contextOf(a.L).core->releasePending();
        })
        .function("GetTotalMemory", [](Varargs a) {
            noArguments(a);
            // Lua reports whole kilobytes and the remaining bytes separately; 3 and 100 give 3172
            // bytes.
            return double(lua_gc(a.L, LUA_GCCOUNT, 0)) * 1024.0 + double(lua_gc(a.L, LUA_GCCOUNTB, 0));
        });

    using T = TimeSpan;
    r.defineClass<T>("System.TimeSpan")
        .constructor("New")
        .function("FromSeconds", [](double s) { return T::fromSeconds(s); })
        .function("FromMilliseconds", [](double ms) { return T::fromSeconds(ms / 1000.0); })
        .function("FromTicks", [](double ticks) { return T{int64_t(ticks)}; })
        .property("Ticks", [](const T& t) { return double(t.ticks); })
        .property("TotalSeconds", [](const T& t) { return t.totalSeconds(); })
        .property("TotalMilliseconds", [](const T& t) { return t.totalSeconds() * 1000.0; })
        .property("Days", [](const T& t) { return int(t.ticks / kTicksPerDay); })
        .property("Hours", [](const T& t) { return int(t.ticks / (3600 * kTicksPerSecond) % 24); })
        .property("Minutes", [](const T& t) { return int(t.ticks / (60 * kTicksPerSecond) % 60); })
        .property("Seconds", [](const T& t) { return int(t.ticks / kTicksPerSecond % 60); })
        .method("Add", [](const T& a, const T& b) { return T{a.ticks + b.ticks}; })
        .method("Subtract", [](const T& a, const T& b) { return T{a.ticks - b.ticks}; })
        .method("ToString", [](const T& t) { return t.text(); })
        .tostring([](const T& t) { return t.text(); });

    using D = DateTime;
    // Ticks of present-day dates are above 2^53, so as a double they are exact only to 128 ticks,
    // or 12.8 microseconds. Subtract works on the stored integers and keeps every tick.
    r.defineClass<D>("System.DateTime")
        .constructor("New")
        .staticProperty("UtcNow", [] { return D::now(); })
        .function("FromUnixSeconds", [](double s) { return D{kUnixEpochTicks + int64_t(std::llround(s * kTicksPerSecond))}; })
        .property("Ticks", [](const D& d) { return double(d.ticks); })
        .property("UnixSeconds", [](const D& d) { return double(d.ticks - kUnixEpochTicks) / double(kTicksPerSecond); })
        .property("Year", [](const D& d) { return d.parts().tm_year + 1900; })
        .property("Month", [](const D& d) { return d.parts().tm_mon + 1; })
        .property("Day", [](const D& d) { return d.parts().tm_mday; })
        .property("Hour", [](const D& d) { return d.parts().tm_hour; })
        .property("Minute", [](const D& d) { return d.parts().tm_min; })
        .property("Second", [](const D& d) { return d.parts().tm_sec; })
        .method("AddSeconds", [](const D& d, double s) { return D{d.ticks + int64_t(std::llround(s * kTicksPerSecond))}; })
        .method("Subtract", [](const D& a, const D& b) { return TimeSpan{a.ticks - b.ticks}; })
        .method("ToString", [](const D& d) { return d.text(); })
        .tostring([](const D& d) { return d.text(); });
}

void bindSystemCollections(Registry& r) {
    using S = StringDictionary;
    r.defineClass<S>("System.Collections.StringDictionary")
        .constructor("New")
        .method("Add", [](S& s, const std::string& k, const std::string& v) {
            // emplace leaves the existing entry alone when the key is taken, so a failed Add
            // changes nothing; Set is the call that overwrites.
            if (!s.items.emplace(k, v).second) throw std::runtime_error("An item with the same key has already been added: " + k);
        })
        .method("Set", [](S& s, const std::string& k, const std::string& v) { s.items[k] = v; })
        .method("Get", [](const S& s, const std::string& k) -> std::optional<std::string> {
            // A missing key gives an empty optional instead of an exception or a new entry, which
            // items[k] would insert.
            auto it = s.items.find(k);
            if (it == s.items.end()) return std::nullopt;
            return it->second;
        })
        .method("ContainsKey", [](const S& s, const std::string& k) { return s.items.count(k) > 0; })
        .method("Remove", [](S& s, const std::string& k) { return s.items.erase(k) > 0; })
        .method("Clear", [](S& s) { s.items.clear(); })
        .property("Count", [](const S& s) { return int(s.items.size()); })
        .property("Keys", [](const S& s) {
            std::vector<std::string> keys;
            for (auto& [k, v] : s.items) keys.push_back(k);
            return keys;
        });

    namespace fs = std::filesystem;
    // In Combine an absolute second part replaces the first: "a" and "/b" give "/b". Only the last
    // suffix counts as the extension and it keeps its dot, so "x.tar.gz" has extension ".gz" and
    // stem "x.tar".
    r.defineClass<Path>("System.IO.Path")
        .function("Combine", [](const std::string& a, const std::string& b) { return (fs::path(a) / b).string(); })
        .function("GetFileName", [](const std::string& p) { return fs::path(p).filename().string(); })
        .function("GetFileNameWithoutExtension", [](const std::string& p) { return fs::path(p).stem().string(); })
        .function("GetExtension", [](const std::string& p) { return fs::path(p).extension().string(); })
        .function("GetDirectoryName", [](const std::string& p) { return fs::path(p).parent_path().string(); })
        .function("ChangeExtension", [](const std::string& p, const std::string& ext) {
            // The dot is added when ext lacks one, and an empty ext removes the extension.
            return fs::path(p).replace_extension(ext).string();
        });
    r.defineClass<File>("System.IO.File")
        .function("Exists", [](const std::string& p) {
            // The error code keeps the test from throwing; a path that can't be examined counts as
            // not existing, and so does a directory.
            std::error_code ec;
            return fs::is_regular_file(p, ec);
        })
        .function("ReadAllText", [](const std::string& p) { return readWhole(p); })
        .function("ReadAllBytes", [](const std::string& p) {
            std::string s = readWhole(p);
            return std::vector<uint8_t>(s.begin(), s.end());
        })
        .function("WriteAllText", [](const std::string& p, const std::string& text) {
            writeWhole(p, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        })
        .function("WriteAllBytes", [](const std::string& p, std::span<const uint8_t> bytes) { writeWhole(p, bytes); })
        .function("Delete", [](const std::string& p) {
            // Failures are dropped, so deleting a missing file is not an error for the script.
            std::error_code ec;
            fs::remove(p, ec);
        });
}

}  // namespace moon::vellum
