// The engine log's lines and kinds, kept while a test runs.
#pragma once

#include <string>
#include <vector>

#include "engine/log.h"

namespace moon::testing {

class LogCapture {
public:
    struct Line {
        std::string text;
        engine::LogKind kind;
    };
    LogCapture() {
        id_ = engine::Log::addListener([this](std::string_view text, std::string_view, engine::LogKind kind) {
            lines.push_back({std::string(text), kind});
        });
    }
    ~LogCapture() { engine::Log::removeListener(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<Line> lines;

private:
    int id_;
};

}  // namespace moon::testing
