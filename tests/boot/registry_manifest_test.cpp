// The live registry against the written manifest (registry_manifest.txt): every entry in
// definition order with its shape and members, the counts per kind, every callback creator.
// Entries and members not registered yet sit by owner in registry_gaps.txt; a gap that has been
// filled fails too, so that list only shrinks. MOON_REGISTRY_DUMP=FILE writes the live listing
// in the manifest's form (for updating the manifest when rows land).
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "boot_fixture.h"
#include "vellum/registry_listing.h"

using moon::boot::ScriptClient;
namespace vellum = moon::vellum;

namespace {

const std::string kDir = std::string(MOON_SOURCE_DIR) + "/tests/boot/";

struct Row {
    std::string path, owner, group, shape;
    bool open = false;  // members listed are a minimum; the owner pins the rest
    std::set<std::string> members;
};

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

std::vector<Row> readManifest() {
    std::ifstream in(kDir + "registry_manifest.txt");
    EXPECT_TRUE(in) << "registry_manifest.txt";
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        auto w = words(line);
        if (w.empty() || w[0][0] == '#') continue;
        EXPECT_GE(w.size(), 4u) << line;
        if (w.size() < 4) continue;
        Row r{w[0], w[1], w[2], w[3], false, {}};
        for (size_t i = 4; i < w.size(); ++i) {
            if (w[i] == "*") r.open = true;
            else if (w[i].ends_with("!any")) r.members.insert(w[i].substr(0, w[i].size() - 4));
            else r.members.insert(w[i]);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

struct Gap {
    std::string owner, path;
    std::vector<std::string> members;  // none: the whole entry
};

std::vector<Gap> readGaps() {
    std::ifstream in(kDir + "registry_gaps.txt");
    EXPECT_TRUE(in) << "registry_gaps.txt";
    std::vector<Gap> gaps;
    for (std::string line; std::getline(in, line);) {
        auto w = words(line);
        if (w.empty() || w[0][0] == '#') continue;
        gaps.push_back({w[0], w[1], std::vector<std::string>(w.begin() + 2, w.end())});
    }
    return gaps;
}

std::string shapeOf(const vellum::ListedEntry& e) {
    std::string s = !e.isClass ? "module" : e.component ? "component" : e.engineObject ? "object" : "plain";
    if (e.lazy) s += ",lazy";
    if (e.reflected) s += ",reflected";
    return s;
}

class RegistryManifestTest : public BootTest {
protected:
    // Boots with every first-use and reflected entry forced; `bridgeAtCostLine` is the size of
    // the callback bridge's table when the registration cost was logged (-1: not logged).
    vellum::RegistryListing bootAndList() {
        int costLines = 0;
        int probe = moon::engine::Log::addListener([&](std::string_view text, std::string_view, moon::engine::LogKind) {
            if (text.rfind("Register lua type cost time: ", 0) != 0) return;
            ++costLines;
            auto* s = ScriptClient::mainState();
            bridgeAtCostLine = s ? int(s->context().callbackNames.size()) : -1;
        });
        boot();
        moon::engine::Log::removeListener(probe);
        costLineCount = costLines;
        auto* state = ScriptClient::mainState();
        EXPECT_NE(state, nullptr);
        if (!state) return {};
        vellum::forceDeferredEntries(*state);
        auto listing = vellum::listRegistry(*state);
        if (const char* out = std::getenv("MOON_REGISTRY_DUMP")) {
            std::ofstream f(out);
            for (auto& e : listing.entries) f << vellum::formatEntry(e) << "\n";
        }
        return listing;
    }
    int bridgeAtCostLine = -1;
    int costLineCount = 0;
};

// The manifest itself: the counts per kind the registry promises, 59 creators.
TEST(RegistryManifest, CountsPerKind) {
    auto rows = readManifest();
    std::map<std::string, int> count;
    int lazy = 0, creators = 0;
    std::set<std::string> paths;
    for (auto& r : rows) {
        EXPECT_TRUE(paths.insert(r.path).second) << "listed twice: " << r.path;
        if (r.shape.find(",lazy") != std::string::npos) ++lazy;
        else ++count[r.group];
        for (auto& m : r.members) creators += m.rfind("creator:", 0) == 0;
    }
    const std::map<std::string, int> want = {{"engine", 85}, {"ui", 35},    {"eventsystem", 10}, {"events", 8},
                                             {"scene", 2},   {"effects", 2}, {"library", 6},      {"skeleton", 2},
                                             {"webview", 4}};
    for (auto& [group, n] : want) EXPECT_EQ(count[group], n) << group;
    EXPECT_EQ(lazy, 12) << "entries registered on first use";
    EXPECT_EQ(creators, 59);
}

// A generic type's creator is its type name and its argument type names joined by underscores.
TEST(RegistryManifest, GenericCreatorNamesFollowTheUnderscoreRule) {
    struct Generic {
        std::string type;
        std::vector<std::string> args;
    };
    const std::vector<Generic> generics = {
        {"Action", {}},
        {"Action", {"int"}},
        {"Action", {"int", "int"}},
        {"Action", {"string", "int"}},
        {"Action", {"int", "string"}},
        {"Action", {"int", "ulong"}},
        {"Action", {"int", "ulong", "string"}},
        {"Action", {"ulong", "string", "string", "int"}},
        {"Action", {"YmStartSendData"}},
        {"Action", {"string", "string", "INFO"}},
        {"Action", {"string", "string", "bytes"}},
        {"Action", {"string", "string", "IntPtr", "int"}},
        {"Action", {"string", "INFO"}},
        {"Action", {"string"}},
        {"Action", {"Font"}},
        {"Action", {"WebPanelMessage"}},
        {"Predicate", {"int"}},
        {"Comparison", {"int"}},
        {"Func", {"int", "int"}},
    };
    std::set<std::string> want;
    for (auto& g : generics) {
        std::string name = g.type;
        for (auto& a : g.args) name += "_" + a;
        want.insert("creator:" + name);
    }
    ASSERT_EQ(want.size(), 19u);
    std::set<std::string> listed;
    for (auto& r : readManifest())
        if (r.path == "System")
            for (auto& m : r.members)
                if (m.rfind("creator:", 0) == 0) listed.insert(m);
    EXPECT_EQ(listed, want);
}

TEST_F(RegistryManifestTest, LiveRegistryEqualsTheManifest) {
    auto rows = readManifest();
    auto gaps = readGaps();
    auto listing = bootAndList();
    ASSERT_FALSE(listing.entries.empty());

    std::map<std::string, const vellum::ListedEntry*> live;
    for (auto& e : listing.entries) live[e.path] = &e;
    std::map<std::string, const Row*> byPath;
    for (auto& r : rows) byPath[r.path] = &r;
    std::map<std::string, std::string> wholeGap;                  // path -> owner
    std::map<std::string, std::map<std::string, std::string>> memberGap;  // path -> member -> owner
    for (auto& g : gaps) {
        EXPECT_TRUE(byPath.count(g.path)) << "gap of an entry the manifest does not list: " << g.path;
        if (g.members.empty()) wholeGap[g.path] = g.owner;
        for (auto& m : g.members) memberGap[g.path][m] = g.owner;
    }

    std::map<std::string, std::vector<std::string>> failures;  // by owner
    int gapCreators = 0;
    for (auto& r : rows) {
        auto it = live.find(r.path);
        if (it == live.end()) {
            if (auto g = wholeGap.find(r.path); g != wholeGap.end()) {
                for (auto& m : r.members) gapCreators += m.rfind("creator:", 0) == 0;
                continue;
            }
            failures[r.owner].push_back("missing entry " + r.path);
            continue;
        }
        const vellum::ListedEntry& e = *it->second;
        if (wholeGap.count(r.path))
            failures[wholeGap[r.path]].push_back("registered now, take it off the gaps: " + r.path);
        if (shapeOf(e) != r.shape)
            failures[r.owner].push_back(r.path + " is " + shapeOf(e) + ", listed as " + r.shape);
        std::set<std::string> have;
        for (auto& m : e.members) have.insert(vellum::formatMember(m));
        auto& mg = memberGap[r.path];
        for (auto& m : r.members) {
            bool present = have.count(m) > 0;
            if (auto g = mg.find(m); g != mg.end()) {
                if (present) failures[g->second].push_back("registered now, take it off the gaps: " + r.path + " " + m);
                else gapCreators += m.rfind("creator:", 0) == 0;
                continue;
            }
            if (!present) failures[r.owner].push_back("missing " + r.path + " " + m);
        }
        if (!r.open)
            for (auto& m : have)
                if (!r.members.count(m)) failures[r.owner].push_back("unlisted " + r.path + " " + m);
        // The Part's conventions: components compare with the engine's equality and have no New.
        if (e.component && have.count("new")) failures[r.owner].push_back(r.path + ": a component with New");
        if (e.isClass && e.component && !e.engineObject) failures[r.owner].push_back(r.path + ": no engine equality");
    }
    // Entries nobody listed, and the definition order.
    std::vector<std::string> liveOrder, manifestOrder;
    for (auto& e : listing.entries) {
        if (!byPath.count(e.path)) failures["unlisted"].push_back("entry not in the manifest: " + vellum::formatEntry(e));
        else liveOrder.push_back(e.path);
    }
    for (auto& r : rows)
        if (live.count(r.path)) manifestOrder.push_back(r.path);
    if (liveOrder != manifestOrder) {
        size_t i = 0;
        while (i < liveOrder.size() && i < manifestOrder.size() && liveOrder[i] == manifestOrder[i]) ++i;
        failures["order"].push_back("definition order differs from entry " + std::to_string(i) + ": registered " +
                                    (i < liveOrder.size() ? liveOrder[i] : "(end)") + ", listed " +
                                    (i < manifestOrder.size() ? manifestOrder[i] : "(end)"));
    }
    for (auto& [owner, list] : failures) {
        std::string text;
        for (auto& f : list) text += "\n  " + f;
        ADD_FAILURE() << owner << ":" << text;
    }

    // Every creator is one declared type of the bridge, and together they are the 59 less the gaps.
    std::set<std::string> creatorPaths(listing.creators.begin(), listing.creators.end());
    EXPECT_EQ(creatorPaths.size(), listing.creators.size()) << "a creator path defined twice";
    EXPECT_EQ(listing.bridgeTypes, listing.creators.size()) << "each creator its own declared type";
    EXPECT_EQ(int(listing.bridgeTypes) + gapCreators, 59);
    // The cost line comes once, after the class table and before the bridge fills its table.
    EXPECT_EQ(costLineCount, 1);
    EXPECT_EQ(bridgeAtCostLine, 0);
}

}  // namespace
