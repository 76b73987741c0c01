// A one-line text input. Typed text goes in character by character: each character is first
// offered to the validation callback (text so far, insert position, character; it answers the
// character to insert, 0 to drop it), then the character limit applies. Changes are announced to
// onValueChanged, and Submit announces the text to onEndEdit.
#pragma once

#include <functional>
#include <string>

#include "engine/engine_event.h"
#include "engine/object.h"

namespace moon::engine {

class InputField : public Component {
public:
    using Validate = std::function<int(std::string text, int position, int character)>;

    std::string text;
    int characterLimit = 0;  // 0: no limit (counted in characters)
    Validate onValidateInput;
    EngineEvent<std::string> onValueChanged;
    EngineEvent<std::string> onEndEdit;

    // Inserts UTF-8 text at the end, one code point at a time.
    void Append(const std::string& typed);
    void Submit() { onEndEdit.Invoke(text); }
    int characterCount() const;
};

}  // namespace moon::engine
