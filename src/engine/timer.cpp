// Timer table, kept in start order so that timers due in the same frame fire in that order.
#include "engine/timer.h"

#include <map>
#include <memory>

#include "engine/dispatch.h"
#include "engine/time.h"

namespace moon::engine {
namespace {

struct Entry {
    double interval = 0;
    double due = 0;
    std::shared_ptr<std::function<void()>> tick;  // kept alive while it runs, even if stopped
};

struct TimerState {
    std::map<TimerId, Entry> timers;
    TimerId next = 1;
};
TimerState& timers() {
    static TimerState s;
    return s;
}

}  // namespace

TimerId Timers::start(double intervalSeconds, std::function<void()> tick) {
    auto& s = timers();
    TimerId id = s.next++;
    double interval = intervalSeconds > 0 ? intervalSeconds : 0;
    s.timers[id] = Entry{interval, Time::realtimeSinceStartup() + interval,
                         std::make_shared<std::function<void()>>(std::move(tick))};
    return id;
}

void Timers::stop(TimerId id) { timers().timers.erase(id); }
bool Timers::running(TimerId id) { return timers().timers.count(id) != 0; }
size_t Timers::count() { return timers().timers.size(); }
void Timers::stopAll() { timers().timers.clear(); }

void Timers::runDue() {
    auto& s = timers();
    const double now = Time::realtimeSinceStartup();
    // Walk by id so that ticks may start and stop timers (themselves included).
    TimerId last = s.next;
    for (auto it = s.timers.begin(); it != s.timers.end() && it->first < last;) {
        TimerId id = it->first;
        Entry& e = it->second;
        if (now + 1e-9 < e.due) {
            ++it;
            continue;
        }
        e.due += e.interval;
        if (e.due <= now) e.due = now + e.interval;
        auto tick = e.tick;
        contain("timer", nullptr, [&] { (*tick)(); });
        it = s.timers.upper_bound(id);
    }
}

}  // namespace moon::engine
