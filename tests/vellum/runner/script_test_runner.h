// A runner for Lua test scripts. Each file runs in a fresh engine world (virtual clock) and a
// fresh script state with the layer's script library started and a beat driver attached; the
// file returns a table of test functions (names starting with "test"), run in name order,
// each under pcall. Scripts drive the engine through the Test module:
//   Test.frame([dt])        advance the virtual clock (default 1/60 s) and run one frame
//   Test.frames(n[, dt])    n frames
//   Test.pointerDown(x, y), Test.pointerMove(x, y), Test.pointerUp(x, y)
//                           pointer events (screen pixels, y up), applied at the next frame
//   Test.scroll(dx, dy), Test.text(s)
//   Test.logs()             the texts of the log lines so far (a host string array)
//   Test.errors()           the texts of the error and exception lines
//   Test.clearLogs()
//   Test.logged(text)       whether a line with exactly that text was logged
// A host that registers its own classes passes a setup function; it runs before the layer's
// library starts, so registrations are visible to every test.
#pragma once

#include <functional>
#include <string>

namespace moon::vellum {
class ScriptState;
}

namespace moon::vellum::testing {

using Setup = std::function<void(ScriptState&)>;

// Runs one test file; prints one line per test; returns the number of failures (a file that
// cannot be loaded counts as one).
int runScriptTestFile(const std::string& path, const Setup& setup);

// main() for a runner binary: every argument is a test file.
int runScriptTestsMain(int argc, char** argv, const Setup& setup);

}  // namespace moon::vellum::testing
