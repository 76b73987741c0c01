// One detached worker at a time; a request while it runs makes it go round once more. The
// worker shares nothing with the main thread but the flags and the folder name under a lock.
#include "resources/update_trash.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "resources/update_tree.h"

namespace moon::resources {
namespace {

struct Trash {
    std::mutex lock;
    std::condition_variable idle;
    bool running = false;
    bool again = false;
    std::string dir;
};
Trash& trash() {
    static Trash* t = new Trash();  // outlives a worker still running at exit
    return *t;
}

// Everything in the trash goes, the folder itself stays, so a move into it never races its
// removal.
void emptyOnce(const std::string& folder) {
    try {
        std::string path = folder + "/" + kTrashName;
        TreeDir d = TreeDir::openRoot(path, false);
        if (!d.valid()) return;
        for (const auto& name : d.names(path)) d.removeTree(name, path + "/" + name);
    } catch (const std::exception&) {
        // Left for the next time: nothing in the trash is read again.
    }
}

void work() {
    Trash& t = trash();
    std::unique_lock<std::mutex> l(t.lock);
    for (;;) {
        t.again = false;
        std::string dir = t.dir;
        l.unlock();
        emptyOnce(dir);
        l.lock();
        if (!t.again) break;
    }
    t.running = false;
    t.idle.notify_all();
}

}  // namespace

void emptyTrashSoon(const std::string& folder) {
    Trash& t = trash();
    std::lock_guard<std::mutex> l(t.lock);
    t.dir = folder;
    if (t.running) {
        t.again = true;
        return;
    }
    t.running = true;
    std::thread(work).detach();
}

void waitForTrash() {
    Trash& t = trash();
    std::unique_lock<std::mutex> l(t.lock);
    t.idle.wait(l, [&] { return !t.running; });
}

}  // namespace moon::resources
