// The input file reader: one timed pointer, scroll or text event per line. Self-contained (it
// needs nothing else of the engine), so its fuzz target compiles it with coverage.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/input.h"

namespace moon::engine {
namespace {

// Parses the input file into events, stopping with an exception at the first malformed line.
// parseInputScript cuts the text into lines and puts a Cursor on each, which hands out
// blank-separated words for the frame, the verb and the numbers; quoted text is read character by
// character instead, as it may contain blanks. Events come back in file order, without sorting by
// frame.
struct Cursor {
    std::string_view s;
    size_t i = 0;
    void skipSpace() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    bool atEnd() {
        skipSpace();
        return i >= s.size();
    }
    std::string_view word() {
        skipSpace();
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        return s.substr(start, i - start);
    }
};

// The whole word must be a finite number: "12px" leaves end short of the copy's end, and "inf",
// "nan" or an overflowing "1e99" fails isfinite.
bool toFloat(std::string_view w, float& out) {
    if (w.empty()) return false;
    // from_chars for float is not in every standard library yet; strtof on a bounded copy.
    std::string copy(w);
    char* end = nullptr;
    out = std::strtof(copy.c_str(), &end);
    return end == copy.c_str() + copy.size() && std::isfinite(out);
}

// "7x" fails because p stops before the end, "-1" fails the range test, and "+5" fails because
// from_chars takes no plus sign.
bool toFrame(std::string_view w, int64_t& out) {
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
    return ec == std::errc() && p == w.data() + w.size() && out >= 0;
}

}  // namespace

InputScriptError::InputScriptError(int line, const std::string& why, const std::string& text)
    : std::runtime_error("line " + std::to_string(line) + ": " + why + ": " + text), line(line) {}

std::vector<InputEvent> parseInputScript(std::string_view text) {
    std::vector<InputEvent> out;
    int lineNo = 0;
    size_t pos = 0;
    // Position size() still counts as a line, possibly an empty one; after a last line without a
    // newline, pos becomes size() + 1, which ends the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        // Lines ending in CR LF keep the CR after the split; left in place, it would become part
        // of the last word and make its number invalid.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Cursor c{line};
        // atEnd has moved c.i past leading blanks, so an indented "#" also starts a comment.
        if (c.atEnd() || line[c.i] == '#') continue;
        // It throws every time, so the code after a failed check never runs with a half-read
        // event.
        auto bad = [&](const std::string& why) { throw InputScriptError(lineNo, why, std::string(line)); };

        InputEvent e;
        if (!toFrame(c.word(), e.frame)) bad("expected a frame number (0 or more)");
        std::string_view verb = c.word();
        if (verb == "down" || verb == "move" || verb == "up" || verb == "scroll") {
            e.action = verb == "down" ? InputAction::Down
                       : verb == "move" ? InputAction::Move
                       : verb == "up"   ? InputAction::Up
                                        : InputAction::Scroll;
            // The || reads x before y, and a missing number arrives as an empty word, which
            // toFloat rejects.
            if (!toFloat(c.word(), e.x) || !toFloat(c.word(), e.y)) bad("expected two numbers after " + std::string(verb));
        } else if (verb == "text") {
            e.action = InputAction::Text;
            c.skipSpace();
            if (c.i >= line.size() || line[c.i] != '"') bad("expected quoted text");
            ++c.i;
            bool closed = false;
            while (c.i < line.size()) {
                char ch = line[c.i++];
                if (ch == '"') {
                    closed = true;
                    break;
                }
                if (ch == '\\') {
                    // The bounds test comes first because a backslash may be the line's last
                    // character. With a valid escape, a\"b is stored as a"b.
                    if (c.i >= line.size() || (line[c.i] != '"' && line[c.i] != '\\')) bad("unknown escape in text");
                    ch = line[c.i++];
                }
                e.text += ch;
            }
            if (!closed) bad("unterminated text");
        } else {
            bad("expected down, move, up, scroll or text");
        }
        // Catches a third number after "down 1 2" as well as anything behind the closing quote.
        if (!c.atEnd()) bad("unexpected text after the event");
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace moon::engine
