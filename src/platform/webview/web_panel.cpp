// Navigation, scheme messages, history and the event queue of the web-view stand-in.
#include "platform/webview/web_panel.h"

#include <filesystem>

#include "engine/dispatch.h"

namespace moon::platform {

namespace {
// Turns navigation, key presses and rotation into queued closures that Update later runs in order,
// so no callback fires inside the call that caused it. Load, GoBack and GoForward all pass through
// navigate, which either queues a message for a registered scheme or records the page and queues
// its start and outcome. State such as the URL and history changes at once, ahead of the callbacks
// that report it. Cookies and the user agent are static and shared by all views.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string: "%41" gives 4 * 16 + 1 = 65, "A", while a
        // cut-off "%4" or a non-hex "%zz" is kept as written.
        int hi = s[i] == '%' && i + 2 < s.size() ? hexValue(s[i + 1]) : -1;
        int lo = hi >= 0 ? hexValue(s[i + 2]) : -1;
        if (lo >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}
std::map<std::string, std::string>& cookies() {
    static std::map<std::string, std::string> c;
    return c;
}
}  // namespace

std::shared_ptr<WebPanelMessage> WebPanelMessage::parse(const std::string& url) {
    auto sep = url.find("://");
    // An empty scheme, as in "://x", is refused like a missing separator.
    if (sep == std::string::npos || sep == 0) return nullptr;
    auto m = std::make_shared<WebPanelMessage>();
    m->rawMessage = url;
    m->scheme = url.substr(0, sep);
    std::string rest = url.substr(sep + 3);
    auto q = rest.find('?');
    // Without a "?" q is npos, and substr then takes the whole rest as the path.
    m->path = percentDecoded(rest.substr(0, q));
    if (q == std::string::npos) return m;
    std::string query = rest.substr(q + 1);
    size_t start = 0;
    // "a=1&b&" yields a = "1" and b = ""; after the last "&" start equals the size, the empty pair
    // is skipped and the loop ends.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            // Decoding follows the splitting, so an escaped "%26" or "%3D" stays part of its key
            // or value. A repeated key keeps its last value.
            m->args[percentDecoded(pair.substr(0, eq))] =
                eq == std::string::npos ? std::string() : percentDecoded(pair.substr(eq + 1));
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return m;
}

void WebPanel::Load(const std::string& url) { navigate(url, true); }

void WebPanel::navigate(const std::string& url, bool record) {
    auto message = WebPanelMessage::parse(url);
    // A registered scheme returns before the URL and history are touched, so the current page
    // stays current.
    if (message && schemes_.count(message->scheme)) {
        events_.push_back([this, message] {
            if (auto cb = onMessageReceived) cb(message);
        });
        return;
    }
    if (record) {
        // Drops the forward entries: with three pages and at_ at 2, a new load replaces the third
        // and at_ becomes 3.
        history_.resize(at_);
        history_.push_back(url);
        at_ = history_.size();
    }
    url_ = url;
    events_.push_back([this, url] {
        if (auto cb = onPageStarted) cb(url);
    });
    std::error_code ec;
    const std::string file = "file://";
    // The error_code overload makes a failed file query count as "not a file" instead of throwing.
    // The path is used as written, without percent-decoding.
    if (url.rfind(file, 0) == 0 && std::filesystem::is_regular_file(url.substr(file.size()), ec)) {
        events_.push_back([this, url] {
            if (auto cb = onPageFinished) cb(200, url);
        });
    } else {
        std::string text = url.rfind(file, 0) == 0 ? "file not found: " + url.substr(file.size())
                                                   : std::string("no browser engine in this build");
        events_.push_back([this, text] {
            if (auto cb = onPageErrorReceived) cb(-1, text);
        });
    }
}

bool WebPanel::GoBack() {
    // Since at_ is one past the current index, going back needs at least 2; from 2 it drops to 1
    // and reloads history_[0].
    if (at_ < 2) return false;
    --at_;
    navigate(history_[at_ - 1], false);
    return true;
}

bool WebPanel::GoForward() {
    if (at_ >= history_.size()) return false;
    ++at_;
    navigate(history_[at_ - 1], false);
    return true;
}

void WebPanel::Show(WebPanelEdge) { showing_ = true; }
void WebPanel::Hide(WebPanelEdge) { showing_ = false; }

void WebPanel::SetInsets(int top, int left, int bottom, int right) {
    insets_[0] = top;
    insets_[1] = left;
    insets_[2] = bottom;
    insets_[3] = right;
}

void WebPanel::EvaluateJavaScript(const std::string& js, MessageCallback completion) {
    // With nobody to answer, nothing is queued.
    if (!completion) return;
    auto m = std::make_shared<WebPanelMessage>();
    m->rawMessage = js;
    m->path = "error";
    m->args["error"] = "page scripts are not run in this build";
    events_.push_back([completion, m] { completion(m); });
}

void WebPanel::pressKey(int keyCode) {
    events_.push_back([this, keyCode] {
        if (auto cb = onKeyCodeReceived) cb(keyCode, 0);
        // The back key asks whether to close; an unset answer keeps the view.
        constexpr int kBack = 4;
        if (keyCode == kBack) {
            if (auto ask = onShouldClose; ask && ask()) showing_ = false;
        }
    });
}

void WebPanel::rotate(int orientation) {
    events_.push_back([this, orientation] {
        if (auto cb = onOrientationChanged) cb(this, orientation);
    });
}

void WebPanel::Update() {
    // Events queued by these callbacks wait for the next Update.
    size_t n = events_.size();
    // The count alone is not enough: a callback that calls Update itself may empty the queue
    // first.
    for (size_t i = 0; i < n && !events_.empty(); ++i) {
        // Taken off the queue before it runs, so a nested Update cannot run the same event twice.
        auto ev = std::move(events_.front());
        events_.pop_front();
        engine::contain("WebPanel event", this, ev);
    }
}

// Keyed by the exact URL string, with no domain matching; a second call for the same URL replaces
// the whole cookie text.
void WebPanelUtil::SetCookie(const std::string& url, const std::string& cookie) { cookies()[url] = cookie; }
std::string WebPanelUtil::GetCookie(const std::string& url) {
    auto it = cookies().find(url);
    return it == cookies().end() ? std::string() : it->second;
}
void WebPanelUtil::ClearCookies() { cookies().clear(); }
// Returns a reference, so assigning to it changes the agent for every later reader.
std::string& WebPanelUtil::userAgent() {
    static std::string agent = "moonhost-webpanel/1";
    return agent;
}

}  // namespace moon::platform
