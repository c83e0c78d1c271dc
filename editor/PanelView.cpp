#include "editor/PanelView.h"

PanelView::PanelView(const Options& options) : juce::WebBrowserComponent(options) {
    watch.attach(before, [this] { pageLoadHadNetworkError(processEndedNotice); });
}

PanelView::~PanelView() {
    // Defuse the pipes of a process that ended since the last check, or the web view's reader
    // thread could not be stopped below.
    watch.checkEnded();
}

bool PanelView::pageLoadHadNetworkError(const juce::String& errorInfo) {
    if (errorInfo == processEndedNotice) {
        if (onProcessEnded != nullptr) onProcessEnded();

        return false;
    }

    return true;
}
