#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <set>

// Watches the browser process behind one web view. On Linux JUCE runs WebKitGTK in a child
// process that it talks to over two pipes; when that process ends, JUCE's reader thread spins
// on the closed pipe and the web view can neither show anything nor be destroyed (its reader
// thread never stops). The watch finds the child and its pipes right after the web view is
// built, notices when the child has ended, and then puts harmless descriptors in place of the
// two pipe ends (reads find nothing, writes go nowhere), so the dead web view can be destroyed
// and replaced. Message thread only. Elsewhere it finds no child and never reports.
class WebViewProcessWatch : private juce::Timer {
public:
    // This process's child processes and open descriptors at one moment.
    struct Snapshot {
        std::set<int> children;
        std::set<int> descriptors;

        static Snapshot take();
    };

    WebViewProcessWatch() = default;
    ~WebViewProcessWatch() override;

    // Looks for the one child started since `before` that holds the other ends of new pipes of
    // this process, and from then on checks it about ten times a second. onEnded is called once,
    // on the message thread, when it has ended. Also makes writes to a pipe whose reader has gone
    // fail instead of ending the whole process (SIGPIPE is ignored unless someone handles it), and
    // keeps the web view's libraries loaded until the process ends (their threads outlive JUCE).
    void attach(const Snapshot& before, std::function<void()> onEnded);

    // The browser process, 0 when none was found.
    int getProcessId() const noexcept { return processId; }

    // Checks now; when the process has ended, defuses the pipes (once) and answers true.
    bool checkEnded();

private:
    void timerCallback() override;
    void defusePipes();

    int processId = 0;
    int readEnd = -1, writeEnd = -1;  // this process's ends of the pipes to the child
    bool ended = false;
    std::function<void()> onEnded;

    JUCE_DECLARE_NON_COPYABLE(WebViewProcessWatch)
};
