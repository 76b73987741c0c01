// A one-line text input. Typed text goes in character by character: each character is first
// offered to the validation callback (text so far, insert position, character; it answers the
// character to insert, 0 to drop it), or without one checked against the content type; then the
// character limit applies. Changes are announced to onValueChanged, and Submit announces the
// text to onEndEdit.
#pragma once

#include <functional>
#include <string>

#include "engine/ui/ui_events.h"
#include "engine/object.h"

namespace moon::engine {

class InputField : public Behaviour {
public:
    using Validate = std::function<int(std::string text, int position, int character)>;
    enum class ContentType { Standard = 0, IntegerNumber = 1, DecimalNumber = 2, Alphanumeric = 3, Pin = 4 };
    ContentType contentType = ContentType::Standard;

    std::string text;
    int characterLimit = 0;  // 0: no limit (counted in characters)
    Validate onValidateInput;
    OnChangeEvent onValueChanged;
    SubmitEvent onEndEdit;

    // Inserts UTF-8 text at the end, one code point at a time.
    void Append(const std::string& typed);
    void Submit() { onEndEdit.Invoke(text); }
    int characterCount() const;
};

}  // namespace moon::engine
