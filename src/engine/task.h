// Frame-stepped tasks: C++20 coroutines that the player loop resumes on the main thread.
// Between steps a task waits for the next frame, the next fixed step, the end of the frame,
// a number of seconds, a URL fetch, or a condition. Stopping a task destroys its frame, so
// its RAII cleanup runs.
//
//   engine::Task unpack() {
//       for (...) { work(); co_await engine::endOfFrame(); }
//   }
//   auto id = engine::Scheduler::start(unpack());
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace moon::engine {

class UrlFetch;
class Object;

enum class WaitKind : uint8_t { None, NextFrame, FixedUpdate, EndOfFrame, Seconds, Fetch, Until };

struct WaitRequest {
    WaitKind kind = WaitKind::None;
    double until = 0;                       // Seconds: scaled time to resume at
    std::shared_ptr<UrlFetch> fetch;        // Fetch
    std::function<bool()> condition;        // Until
};

class Task {
public:
    struct promise_type {
        WaitRequest wait;
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(o.h_) { o.h_ = {}; }
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.h_;
            o.h_ = {};
        }
        return *this;
    }
    Task(const Task&) = delete;
    ~Task() { reset(); }

    Handle release() {
        auto h = h_;
        h_ = {};
        return h;
    }
    explicit operator bool() const { return bool(h_); }

private:
    void reset() {
        if (h_) h_.destroy();
        h_ = {};
    }
    Handle h_;
};

// An awaitable that records what the task waits for; the scheduler resumes it.
struct Wait {
    WaitRequest request;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) noexcept { h.promise().wait = std::move(request); }
    void await_resume() const noexcept {}
};

Wait nextFrame();
Wait fixedUpdate();
Wait endOfFrame();
Wait seconds(double s);
Wait fetchDone(std::shared_ptr<UrlFetch> fetch);
Wait until(std::function<bool()> condition);

using TaskId = uint64_t;

class Scheduler {
public:
    // Runs the task to its first wait at once (as the engine starts routines), then steps it
    // from the loop. With an owner, the task is stopped when the owner is destroyed.
    static TaskId start(Task task, Object* owner = nullptr);
    static void stop(TaskId id);
    static bool running(TaskId id);
    static size_t count();
    static void stopAll();

    // Called by the player loop at each phase.
    static void stepPhase(WaitKind phase);
};

// A task handed to a caller that decides when it runs (a script's task object): nothing happens
// until Start() gives it to the scheduler; Stop() abandons it once started.
class PendingTask {
public:
    explicit PendingTask(Task task) : task_(std::move(task)) {}
    // Starts the task; later calls do nothing.
    void Start();
    void Stop() { Scheduler::stop(id_); }
    // Started and finished (or stopped).
    bool isDone() const { return started_ && !Scheduler::running(id_); }

private:
    Task task_;  // until started
    TaskId id_ = 0;
    bool started_ = false;
};

}  // namespace moon::engine
