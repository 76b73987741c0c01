// Player preferences: integer, float and text values by key, kept for the process and written by
// Save to "playerprefs" in the persistent directory (one "kind key value" line each, key and
// value percent-escaped), which is read back the first time a value is asked for. A key holds
// one kind; reading it as another gives the default.
#pragma once

#include <string>

namespace moon::engine {

class PlayerPrefs {
public:
    static void SetInt(const std::string& key, int v);
    static int GetInt(const std::string& key, int fallback = 0);
    static void SetFloat(const std::string& key, float v);
    static float GetFloat(const std::string& key, float fallback = 0);
    static void SetString(const std::string& key, const std::string& v);
    static std::string GetString(const std::string& key, const std::string& fallback = "");
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Writes the file; false when it could not be written.
    static bool Save();
    // Forgets what is held and what was read (tests).
    static void reset();
};

}  // namespace moon::engine
