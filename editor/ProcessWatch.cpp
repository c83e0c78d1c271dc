#include "editor/ProcessWatch.h"

#if JUCE_LINUX || JUCE_BSD
#include <csignal>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace {
#if JUCE_LINUX || JUCE_BSD
// The numeric entries of a /proc folder (process ids, or descriptor numbers), leaving out the
// descriptor that reads the folder itself.
std::set<int> numericEntries(const char* folder) {
    std::set<int> numbers;

    if (auto* dir = opendir(folder)) {
        const auto own = dirfd(dir);

        while (const auto* entry = readdir(dir))
            if (const auto n = juce::String(entry->d_name).getIntValue(); n > 0 || juce::String(entry->d_name) == "0")
                if (n != own) numbers.insert(n);

        closedir(dir);
    }

    return numbers;
}

// The fields after the command name in /proc/<pid>/stat: "S ppid ...". The name may hold
// blanks and brackets, so the last ")" ends it. Empty when the process is gone.
juce::String statFields(int pid) {
    char buffer[1024];
    const auto path = "/proc/" + juce::String(pid) + "/stat";
    const auto fd = open(path.toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0) return {};

    const auto length = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);

    if (length <= 0) return {};

    const juce::String stat(buffer, (size_t)length);
    const auto end = stat.lastIndexOfChar(')');
    return end < 0 ? juce::String() : stat.substring(end + 1).trim();
}

// The inode of the pipe behind a descriptor link ("pipe:[1234]"), 0 for anything else.
juce::int64 pipeInode(const juce::String& linkPath) {
    char target[256];
    const auto length = readlink(linkPath.toRawUTF8(), target, sizeof(target) - 1);

    if (length <= 0) return 0;

    const juce::String text(target, (size_t)length);
    return text.startsWith("pipe:[") ? text.fromFirstOccurrenceOf("[", false, false).getLargeIntValue() : 0;
}

std::set<juce::int64> pipeInodesOf(int pid) {
    std::set<juce::int64> inodes;
    const auto folder = "/proc/" + juce::String(pid) + "/fd";

    for (const auto fd : numericEntries(folder.toRawUTF8()))
        if (const auto inode = pipeInode(folder + "/" + juce::String(fd)); inode != 0) inodes.insert(inode);

    return inodes;
}
#endif
}  // namespace

WebViewProcessWatch::Snapshot WebViewProcessWatch::Snapshot::take() {
    Snapshot snapshot;
#if JUCE_LINUX || JUCE_BSD
    const auto self = (int)getpid();

    for (const auto pid : numericEntries("/proc"))
        if (statFields(pid).fromFirstOccurrenceOf(" ", false, false).getIntValue() == self)
            snapshot.children.insert(pid);

    snapshot.descriptors = numericEntries("/proc/self/fd");
#endif
    return snapshot;
}

WebViewProcessWatch::~WebViewProcessWatch() {
    stopTimer();
    // A web view whose process ended just now still needs its pipes defused before it goes.
    checkEnded();
}

void WebViewProcessWatch::attach(const Snapshot& before, std::function<void()> onEndedToUse) {
    onEnded = std::move(onEndedToUse);

#if JUCE_LINUX || JUCE_BSD
    {
        // Writing to the pipe of an ended child raises SIGPIPE, whose default ends the process:
        // ignore it unless the host or program has its own handler.
        struct sigaction current {};

        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
    }

    {
        // The web view's libraries start threads of their own that outlive every web view. JUCE
        // unloads the libraries at its shutdown, and a thread still running their code then
        // crashes the process (or the host that unloads the plug-in). One more reference to
        // each library that JUCE has loaded keeps them mapped until the process ends.
        static const bool pinned = [] {
            for (const auto* name :
                 {"libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so", "libwebkit2gtk-4.0.so",
                  "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so", "libgtk-3.so", "libglib-2.0.so"})
                dlopen(name, RTLD_LAZY | RTLD_NOLOAD);

            return true;
        }();
        juce::ignoreUnused(pinned);
    }

    const auto now = Snapshot::take();

    for (const auto pid : now.children) {
        if (before.children.count(pid) != 0) continue;

        const auto childPipes = pipeInodesOf(pid);
        int foundRead = -1, foundWrite = -1;

        for (const auto fd : now.descriptors) {
            if (before.descriptors.count(fd) != 0) continue;

            const auto inode = pipeInode("/proc/self/fd/" + juce::String(fd));

            if (inode == 0 || childPipes.count(inode) == 0) continue;

            const auto mode = fcntl(fd, F_GETFL) & O_ACCMODE;

            if (mode == O_RDONLY) foundRead = fd;
            else if (mode == O_WRONLY) foundWrite = fd;
        }

        if (foundRead >= 0 && foundWrite >= 0) {
            processId = pid;
            readEnd = foundRead;
            writeEnd = foundWrite;
            startTimer(100);
            return;
        }
    }
#else
    juce::ignoreUnused(before);
#endif
}

bool WebViewProcessWatch::checkEnded() {
#if JUCE_LINUX || JUCE_BSD
    if (processId != 0 && !ended) {
        // A zombie ("Z") or vanished process has ended; JUCE reaps it when the web view goes.
        const auto fields = statFields(processId);
        const auto state = fields.isEmpty() ? 'X' : fields[0];

        if (state == 'Z' || state == 'X' || state == 'x') {
            ended = true;
            defusePipes();
        }
    }
#endif
    return ended;
}

void WebViewProcessWatch::timerCallback() {
    if (checkEnded()) {
        stopTimer();

        if (onEnded != nullptr) onEnded();
    }
}

void WebViewProcessWatch::defusePipes() {
#if JUCE_LINUX || JUCE_BSD
    // An empty, non-blocking event counter reads as "nothing yet", so JUCE's reader goes back
    // to waiting; /dev/null swallows whatever JUCE still sends. dup2 swaps them in under the
    // same descriptor numbers, so JUCE's own later use and closing stay valid.
    if (const auto quiet = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); quiet >= 0) {
        dup2(quiet, readEnd);
        close(quiet);
    }

    if (const auto sink = open("/dev/null", O_WRONLY | O_CLOEXEC); sink >= 0) {
        dup2(sink, writeEnd);
        close(sink);
    }
#endif
}
