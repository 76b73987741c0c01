// The native message queue.
#include "engine/native_messages.h"

#include <deque>
#include <mutex>
#include <tuple>

#include "engine/dispatch.h"
#include "engine/log.h"
#include "engine/object.h"

namespace moon::engine {
namespace {
struct Queue {
    std::mutex lock;
    std::deque<std::tuple<std::string, std::string, std::string>> items;
};
Queue& queue() {
    static Queue q;
    return q;
}
}  // namespace

void NativeMessages::send(std::string objectName, std::string method, std::string argument) {
    std::lock_guard g(queue().lock);
    queue().items.emplace_back(std::move(objectName), std::move(method), std::move(argument));
}

size_t NativeMessages::pending() {
    std::lock_guard g(queue().lock);
    return queue().items.size();
}

void NativeMessages::deliver() {
    // Even an empty deque allocates its first block, so the local one is made only when
    // there is something to deliver.
    std::unique_lock g(queue().lock);
    if (queue().items.empty()) return;
    std::deque<std::tuple<std::string, std::string, std::string>> items;
    items.swap(queue().items);
    g.unlock();
    for (auto& [object, method, arg] : items) {
        GameObject* go = GameObject::Find(object);
        if (!go) {
            logWarningF("SendMessage: object {} not found!", object);
            continue;
        }
        bool taken = false;
        for (Component* c : go->components()) {
            if (c->destroyed()) continue;
            // A receiver whose handler throws has still taken the message.
            bool handled = true;
            // Captured by name, not as structured bindings (clang 14, the fuzz build, refuses those).
            contain(method, c, [&, &m = method, &a = arg] { handled = c->receiveMessage(m, a); });
            taken = taken || handled;
        }
        if (!taken) logWarningF("SendMessage {} has no receiver!", method);
    }
}

}  // namespace moon::engine
