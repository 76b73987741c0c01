// Fixture for SocketManager tests: records callbacks and log lines, drives update like the
// physics step does, and leaves the service stopped with its worker gone after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "net/loopback_server.h"
#include "net/socket_manager.h"

namespace moon::net::testing {

// A script table stand-in: integer keys to byte values, assigned raw.
class RecordingTable : public MessageTable {
public:
    // Keys start at 1, and keys past the message's end keep their old values: {9, 8} stored after
    // {1, 2, 3} leaves 9, 8, 3.
    void store(std::span<const uint8_t> message) override {
        for (size_t i = 0; i < message.size(); ++i) keys[int(i + 1)] = message[i];
    }
    // Copies keys 1 to count. A key that was never stored makes at() throw, so a length larger
    // than the data can't pass unnoticed.
    std::vector<uint8_t> first(int count) const {
        std::vector<uint8_t> out;
        for (int i = 1; i <= count; ++i) out.push_back(uint8_t(keys.at(i)));
        return out;
    }
    std::map<int, int> keys;
};

struct Event {
    enum Kind { Connect, Disconnect, Recv } kind;
    std::vector<uint8_t> message;  // for Recv
    int tick;                      // the update call that reported it
};

class SocketTest : public ::testing::Test {
protected:
    // The table, probe host, callbacks and log listener are all in place before init, so nothing
    // the service does from then on is missed.
    void SetUp() override {
        table = std::make_shared<RecordingTable>();
        SocketManager::setup(table);
        SocketManager::setProbeHost("127.0.0.1");
        SocketManager::callbacks().onConnect = [this] { events.push_back({Event::Connect, {}, tick}); };
        SocketManager::callbacks().onDisconnect = [this] { events.push_back({Event::Disconnect, {}, tick}); };
        // The callback gets only a length; the bytes are in the shared table. They are copied at
        // once because the next message overwrites them.
        SocketManager::callbacks().onRecv = [this](int32_t n) { events.push_back({Event::Recv, table->first(n), tick}); };
        // Lines can arrive from the worker while the test thread searches them, hence the lock.
        listener = engine::Log::addListener([this](std::string_view text, std::string_view, engine::LogKind kind) {
            std::lock_guard g(logLock);
            logLines.push_back({kind, std::string(text)});
        });
        SocketManager::init();
    }

    void TearDown() override {
        SocketManager::destroy();
        SocketManager::destroy();  // the host calls it twice at quit
        // Also asserts that the worker ended within 10 seconds. The listener goes only after that,
        // because it captures this fixture and a running worker could still log through it.
        EXPECT_TRUE(SocketManager::reset(std::chrono::seconds(10)));
        engine::Log::removeListener(listener);
    }

    // One physics step.
    void step() {
        // Counted before update, so events reported by the same update carry the same tick.
        ++tick;
        SocketManager::update();
    }

    // Steps every 2 ms until the predicate holds or the time runs out.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // The predicate is tested before the first step, so a condition that already holds costs
        // no update.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    void pumpFor(std::chrono::milliseconds span) {
        // The predicate never holds, so this keeps stepping for the whole span; the false result
        // is expected.
        pumpUntil([] { return false; }, span);
    }

    size_t count(Event::Kind kind) const {
        size_t n = 0;
        for (auto& e : events) n += e.kind == kind;
        return n;
    }

    std::vector<std::vector<uint8_t>> received() const {
        std::vector<std::vector<uint8_t>> out;
        for (auto& e : events)
            if (e.kind == Event::Recv) out.push_back(e.message);
        return out;
    }

    // Polls without calling update, so a test can see a state such as Connected before update acts
    // on it.
    bool waitForStep(int32_t want, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (SocketManager::step() != want) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Matches the whole line, so "AddressFamily.InterNetwork" isn't satisfied by the V6 line,
    // whereas loggedPrefix would accept both.
    bool logged(engine::LogKind kind, const std::string& text) {
        std::lock_guard g(logLock);
        for (auto& [k, t] : logLines)
            if (k == kind && t == text) return true;
        return false;
    }

    // Finds the earliest matching line and copies it to line when that is given.
    bool loggedPrefix(engine::LogKind kind, const std::string& prefix, std::string* line = nullptr) {
        std::lock_guard g(logLock);
        for (auto& [k, t] : logLines)
            if (k == kind && t.rfind(prefix, 0) == 0) {
                if (line) *line = t;
                return true;
            }
        return false;
    }

    // Takes the lock afresh for each poll, leaving the worker free to add lines in between, and
    // never calls update.
    bool waitForLog(engine::LogKind kind, const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!loggedPrefix(kind, prefix)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Connects the service to the server and steps until onConnect.
    void connectTo(LoopbackServer& server) {
        // The wait below is for exactly one Connect event, so a test that connects again must
        // clear events first.
        SocketManager::connect(server.host(), server.port());
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(pumpUntil([&] { return count(Event::Connect) == 1; }));
    }

    // Index 0 is left for the length byte, so at most 255 bytes fit. The matching send takes the
    // message size plus one: compose({42}) goes with send(2).
    void compose(const std::vector<uint8_t>& message) {
        auto& buf = *SocketManager::getBufSend();
        std::copy(message.begin(), message.end(), buf.begin() + 1);
    }

    std::shared_ptr<RecordingTable> table;
    std::vector<Event> events;
    int tick = 0;
    int listener = 0;
    // Guards logLines only. events and tick need no lock, as the callbacks run inside update on
    // the test's own thread.
    std::mutex logLock;
    std::vector<std::pair<engine::LogKind, std::string>> logLines;
};

}  // namespace moon::net::testing
