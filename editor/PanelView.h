#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

#include "editor/ProcessWatch.h"

namespace panelview_detail {
// Taken before the web view is built, so the watch can tell its browser process from others.
struct StartSnapshot {
    WebViewProcessWatch::Snapshot before = WebViewProcessWatch::Snapshot::take();
};
}  // namespace panelview_detail

// The web view that shows the page and fills the whole editor.
class PanelView : private panelview_detail::StartSnapshot, public juce::WebBrowserComponent {
public:
    // The error text that means the browser process behind the view has ended.
    static constexpr const char* processEndedNotice = "vmrk:webview-process-ended";

    explicit PanelView(const Options& options);
    ~PanelView() override;

    // The notice above calls onProcessEnded and suppresses the browser's error page; any other
    // text keeps the browser's own error handling.
    bool pageLoadHadNetworkError(const juce::String& errorInfo) override;

    // The browser process being watched, 0 when none was found.
    int getProcessId() const noexcept { return watch.getProcessId(); }

    std::function<void()> onProcessEnded;

private:
    WebViewProcessWatch watch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelView)
};
