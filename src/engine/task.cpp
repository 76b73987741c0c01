// Scheduler: the live tasks, stepped by phase. A task is resumed only from the phase it waits
// for; tasks started during a phase wait for that phase's next pass.
#include "engine/task.h"

#include <exception>
#include <map>
#include <vector>

#include "engine/dispatch.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/time.h"
#include "engine/url_fetch.h"

namespace moon::engine {
namespace {

struct Entry {
    Task::Handle handle;
    uint64_t owner = 0;  // instance id, 0 for none
};

struct SchedState {
    std::map<TaskId, Entry> tasks;  // ordered by start, so steps follow start order
    TaskId next = 1;
    std::vector<TaskId> due;  // stepPhase's list, kept so a steady frame allocates nothing
};
SchedState& sched() {
    static SchedState s;
    return s;
}

// Resumes h; true when it finished (or threw) and must be destroyed.
bool resume(Task::Handle h) {
    h.promise().wait = {};
    h.resume();
    return h.done();
}

bool ready(const WaitRequest& w, WaitKind phase) {
    switch (w.kind) {
        case WaitKind::None:
        case WaitKind::NextFrame: return phase == WaitKind::NextFrame;
        case WaitKind::FixedUpdate: return phase == WaitKind::FixedUpdate;
        case WaitKind::EndOfFrame: return phase == WaitKind::EndOfFrame;
        case WaitKind::Seconds: return phase == WaitKind::NextFrame && Time::time() >= w.until;
        case WaitKind::Fetch: return phase == WaitKind::NextFrame && (!w.fetch || w.fetch->isDone());
        case WaitKind::Until: {
            if (phase != WaitKind::NextFrame || !w.condition) return phase == WaitKind::NextFrame;
            // A condition that throws resumes the task, which sees no more of it than a true.
            bool met = true;
            contain("task wait", nullptr, [&] { met = w.condition(); });
            return met;
        }
    }
    return false;
}

}  // namespace

// The failure ends the task (the coroutine goes to its final suspend); the loop goes on.
void Task::promise_type::unhandled_exception() { logFailure("task"); }

namespace {
Wait waitFor(WaitKind kind) {
    Wait w;
    w.request.kind = kind;
    return w;
}
}  // namespace

Wait nextFrame() { return waitFor(WaitKind::NextFrame); }
Wait fixedUpdate() { return waitFor(WaitKind::FixedUpdate); }
Wait endOfFrame() { return waitFor(WaitKind::EndOfFrame); }
Wait seconds(double s) {
    Wait w = waitFor(WaitKind::Seconds);
    w.request.until = Time::time() + s;
    return w;
}
Wait fetchDone(std::shared_ptr<UrlFetch> fetch) {
    Wait w = waitFor(WaitKind::Fetch);
    w.request.fetch = std::move(fetch);
    return w;
}
Wait until(std::function<bool()> condition) {
    Wait w = waitFor(WaitKind::Until);
    w.request.condition = std::move(condition);
    return w;
}

TaskId Scheduler::start(Task task, Object* owner) {
    auto h = task.release();
    if (!h) return 0;
    if (resume(h)) {
        h.destroy();
        return 0;
    }
    TaskId id = sched().next++;
    sched().tasks[id] = {h, owner ? owner->instanceId() : 0};
    return id;
}

void Scheduler::stop(TaskId id) {
    auto it = sched().tasks.find(id);
    if (it == sched().tasks.end()) return;
    auto h = it->second.handle;
    sched().tasks.erase(it);
    h.destroy();
}

bool Scheduler::running(TaskId id) { return sched().tasks.count(id) > 0; }

size_t Scheduler::count() { return sched().tasks.size(); }

void Scheduler::stopAll() {
    auto tasks = std::move(sched().tasks);
    sched().tasks.clear();
    for (auto& [id, e] : tasks) e.handle.destroy();
}

void Scheduler::stepPhase(WaitKind phase) {
    // Taken out of the state while in use: a nested step gets an empty list of its own.
    std::vector<TaskId> due = std::move(sched().due);
    due.clear();
    for (auto& [id, e] : sched().tasks) {
        if (e.owner && !Object::FindById(e.owner)) {
            due.push_back(id);  // owner gone: stopped below
            continue;
        }
        if (ready(e.handle.promise().wait, phase)) due.push_back(id);
    }
    for (TaskId id : due) {
        auto it = sched().tasks.find(id);
        if (it == sched().tasks.end()) continue;  // stopped by an earlier task this pass
        Entry e = it->second;
        if (e.owner && !Object::FindById(e.owner)) {
            stop(id);
            continue;
        }
        if (resume(e.handle)) {
            sched().tasks.erase(id);
            e.handle.destroy();
        }
    }
    due.clear();
    sched().due = std::move(due);
}

void PendingTask::Start() {
    if (started_) return;
    started_ = true;
    id_ = Scheduler::start(std::move(task_));
}

}  // namespace moon::engine
