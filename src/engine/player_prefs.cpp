// The preferences store and its file.
#include "engine/player_prefs.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <variant>

#include "engine/application.h"

namespace moon::engine {

namespace {
using Value = std::variant<int, float, std::string>;
// Keeps typed preferences in a map and mirrors them in a text file. Getters, setters and Save all
// reach the map through loaded, which reads the file on first use, so a setter never hides entries
// that were saved earlier. Changes stay in memory until Save writes the whole map out.
struct Store {
    bool loaded = false;
    std::map<std::string, Value> values;
};
Store& store() {
    static Store s;
    return s;
}
std::string path() { return Application::persistentDataPath() + "/playerprefs"; }

// Leaves no whitespace in a field, so the loader can split a line on spaces: "a b" becomes
// "a%20b". The percent sign is escaped too, which keeps the result reversible. Bytes are taken as
// unsigned so that those from 0x80 up give valid table indexes.
std::string escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c <= ' ' || c == '%' || c >= 0x7F) {
            static const char* hex = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}
std::string unescape(const std::string& s) {
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign without two uppercase hex digits after it is kept as plain text.
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

Store& loaded() {
    Store& s = store();
    if (s.loaded) return s;
    // Set before the file is opened, so a missing file simply means an empty store and is not
    // tried again on each access.
    s.loaded = true;
    std::ifstream in(path());
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, key, value;
        if (!(fields >> kind >> key)) continue;
        fields >> value;  // may be empty
        key = unescape(key);
        value = unescape(value);
        if (kind == "i") {
            int v = 0;
            // A value that does not parse leaves the key absent, so reading it gives the caller's
            // default.
            if (std::from_chars(value.data(), value.data() + value.size(), v).ec == std::errc()) s.values[key] = v;
        } else if (kind == "f") {
            try {
                s.values[key] = std::stof(value);
            } catch (...) {
            }
        } else if (kind == "s") {
            s.values[key] = value;
        }
    }
    return s;
}

// Does no conversion between kinds: a key set to the integer 5 and read as a float gives the
// fallback.
template <typename T>
T read(const std::string& key, T fallback) {
    auto& v = loaded().values;
    auto it = v.find(key);
    if (it == v.end()) return fallback;
    if (auto* p = std::get_if<T>(&it->second)) return *p;
    return fallback;
}
}  // namespace

void PlayerPrefs::SetInt(const std::string& key, int v) { loaded().values[key] = v; }
int PlayerPrefs::GetInt(const std::string& key, int fallback) { return read<int>(key, fallback); }
void PlayerPrefs::SetFloat(const std::string& key, float v) { loaded().values[key] = v; }
float PlayerPrefs::GetFloat(const std::string& key, float fallback) { return read<float>(key, fallback); }
void PlayerPrefs::SetString(const std::string& key, const std::string& v) { loaded().values[key] = v; }
std::string PlayerPrefs::GetString(const std::string& key, const std::string& fallback) {
    return read<std::string>(key, fallback);
}
bool PlayerPrefs::HasKey(const std::string& key) { return loaded().values.count(key) > 0; }
void PlayerPrefs::DeleteKey(const std::string& key) { loaded().values.erase(key); }
void PlayerPrefs::DeleteAll() { loaded().values.clear(); }

bool PlayerPrefs::Save() {
    std::ostringstream text;
    for (auto& [key, v] : loaded().values) {
        if (auto* i = std::get_if<int>(&v)) text << "i " << escape(key) << " " << *i << "\n";
        else if (auto* f = std::get_if<float>(&v)) text << "f " << escape(key) << " " << *f << "\n";
        else text << "s " << escape(key) << " " << escape(std::get<std::string>(v)) << "\n";
    }
    // Written beside and moved over, so a cut write never leaves a half file.
    std::string tmp = path() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        // Flushing here brings out write errors while the old file is still untouched. The block
        // then closes the stream before the rename.
        if (!(out << text.str()) || !out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path().c_str()) == 0;
}

// Clears the loaded flag as well, so the next access reads the file again and unsaved changes are
// lost.
void PlayerPrefs::reset() { store() = Store{}; }

}  // namespace moon::engine
