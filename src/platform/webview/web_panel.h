// The web-view package's stand-in: a view that shows pages over the game, its helper, the
// messages a page sends through registered URL schemes, and the edges a view slides in from.
//
// There is no browser engine here. What it does for real: a file:// URL loads when the file
// exists (page started, then page finished with 200) and fails with an error otherwise; a URL
// whose scheme was registered with AddUrlScheme is not loaded but becomes a message; the history
// for GoBack/GoForward; visibility and insets; the back key (it asks ShouldClose; true hides the
// view). Pages of other schemes fail with the error "no browser engine in this build"; page
// scripts are not run, so EvaluateJavaScript answers an error message. Every event reaches its
// callback on the main thread at the view's next Update, each call contained.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/object.h"

namespace moon::platform {

// A message a page sent by navigating to "scheme://path?key=value&...".
struct WebPanelMessage {
    std::string rawMessage;
    std::string scheme;
    std::string path;
    std::map<std::string, std::string> args;  // percent-decoded
    // Parses a URL; none when it has no "scheme://".
    static std::shared_ptr<WebPanelMessage> parse(const std::string& url);
};

// The edges a view can slide in from (constants of WebPanelEdge).
enum class WebPanelEdge { None = 0, Top = 1, Left = 2, Bottom = 3, Right = 4 };

class WebPanel : public engine::Behaviour {
public:
    using MessageCallback = std::function<void(std::shared_ptr<WebPanelMessage>)>;
    std::function<void(std::shared_ptr<WebPanelMessage>)> onMessageReceived;
    std::function<void(std::string url)> onPageStarted;
    std::function<void(int statusCode, std::string url)> onPageFinished;
    std::function<bool()> onShouldClose;
    std::function<void(int errorCode, std::string message)> onPageErrorReceived;
    std::function<void(int keyCode, int action)> onKeyCodeReceived;
    std::function<void(WebPanel*, int orientation)> onOrientationChanged;

    void Load(const std::string& url);
    bool GoBack();
    bool GoForward();
    void Show(WebPanelEdge edge = WebPanelEdge::None);
    void Hide(WebPanelEdge edge = WebPanelEdge::None);
    bool isShowing() const { return showing_; }
    void SetInsets(int top, int left, int bottom, int right);
    int insetTop() const { return insets_[0]; }
    void AddUrlScheme(const std::string& scheme) { schemes_.insert(scheme); }
    void RemoveUrlScheme(const std::string& scheme) { schemes_.erase(scheme); }
    void EvaluateJavaScript(const std::string& js, MessageCallback completion);
    const std::string& url() const { return url_; }

    // Platform side (and tests): a key pressed while the view has focus, the screen turning.
    void pressKey(int keyCode);
    void rotate(int orientation);

    void Update() override;
    size_t pendingEvents() const { return events_.size(); }

private:
    void navigate(const std::string& url, bool record);
    std::string url_;
    bool showing_ = false;
    int insets_[4] = {0, 0, 0, 0};
    std::set<std::string> schemes_;
    std::vector<std::string> history_;
    size_t at_ = 0;  // index in history_ + 1 (0: nothing loaded)
    std::deque<std::function<void()>> events_;
};

// Helpers for every view: cookies and the user agent.
class WebPanelUtil {
public:
    static void SetCookie(const std::string& url, const std::string& cookie);
    static std::string GetCookie(const std::string& url);
    static void ClearCookies();
    static std::string& userAgent();
};

}  // namespace moon::platform
