// What the standalone tests need around the real program: a private home folder, a private JACK
// server with the dummy driver, a JACK client that records the program's outputs, the program as
// a separate process, and the X calls a window manager would make.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace harness {
using Clock = std::chrono::steady_clock;

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs = 50) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return condition();
}

// ---- Processes -----------------------------------------------------------------------------

// Children that lose their parent (the web view's helper when the program dies) come to this
// process, so none escapes the clean-up.
inline void becomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

inline void reapChildren() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& logPath) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Waits for a child to end; true with its wait status when it did within the time.
inline bool waitExit(pid_t pid, int timeoutMs, int* status = nullptr) {
    int st = 0;
    const bool ended = waitUntil([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, timeoutMs, 20);
    if (ended && status != nullptr) *status = st;
    return ended;
}

inline bool isAlive(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    // A zombie still answers kill; its state letter says so.
    const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf(")", false, false).trim().substring(0, 1) != "Z";
}

// Every live process running the given program file, the web view's helper included.
inline std::vector<pid_t> processesRunning(const juce::File& program) {
    std::vector<pid_t> found;
    for (const auto& entry :
         juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories)) {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0) continue;
        char target[4096] = {};
        const auto link = "/proc/" + std::to_string(pid) + "/exe";
        const auto n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && juce::File(juce::String(target, (size_t)n)) == program && isAlive(pid)) found.push_back(pid);
    }
    return found;
}

// Any process of a program called Tamboro, whoever started it from wherever: the program allows
// one instance on the machine.
inline bool anyTamboroRunning() {
    for (const auto& entry :
         juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories)) {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid > 0 && entry.getFile().getChildFile("comm").loadFileAsString().trim() == "Tamboro" && isAlive(pid))
            return true;
    }
    return false;
}

inline pid_t parentOf(const juce::File& procEntry) {
    const auto stat = procEntry.getChildFile("stat").loadFileAsString();
    return stat.fromLastOccurrenceOf(")", false, false)
        .trim()
        .fromFirstOccurrenceOf(" ", false, false)
        .upToFirstOccurrenceOf(" ", false, false)
        .getIntValue();
}

inline std::string argumentsOf(const juce::File& procEntry) {
    juce::MemoryBlock cmdline;
    procEntry.getChildFile("cmdline").loadFileAsData(cmdline);
    return std::string(static_cast<const char*>(cmdline.getData()), cmdline.getSize());
}

// The program's own copies started for the web view.
inline std::vector<pid_t> webViewHelpers(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry :
         juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories)) {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid > 0 && parentOf(entry.getFile()) == parent &&
            argumentsOf(entry.getFile()).find("--juce-gtkwebkitfork-child") != std::string::npos)
            found.push_back(pid);
    }
    return found;
}

// A process and everything below it: the web view's helper and WebKit's own processes.
inline std::set<pid_t> processTree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> all;
    for (const auto& entry :
         juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories))
        if (const auto pid = entry.getFile().getFileName().getIntValue(); pid > 0)
            all.emplace_back(pid, parentOf(entry.getFile()));

    std::set<pid_t> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : all)
            if (tree.count(parent) != 0 && tree.insert(pid).second) grew = true;
    }
    return tree;
}

inline std::vector<pid_t> stillAlive(const std::set<pid_t>& pids) {
    std::vector<pid_t> alive;
    for (auto pid : pids)
        if (isAlive(pid)) alive.push_back(pid);
    return alive;
}

inline void killAll(const juce::File& program, const std::set<pid_t>& known) {
    for (auto pid : processesRunning(program)) ::kill(pid, SIGKILL);
    for (auto pid : stillAlive(known)) ::kill(pid, SIGKILL);
    waitUntil(
        [&] {
            reapChildren();
            return processesRunning(program).empty() && stillAlive(known).empty();
        },
        5000);
}

// ---- Environment ---------------------------------------------------------------------------

// This process's environment with a private home (and nothing pointing into the real one) and,
// when given, the private JACK server as the default server.
inline std::vector<std::string> environmentFor(const juce::File& home, const std::string& jackServer) {
    static const std::set<std::string> replaced{"HOME",
                                                "XDG_CONFIG_HOME",
                                                "XDG_DATA_HOME",
                                                "XDG_CACHE_HOME",
                                                "XDG_STATE_HOME",
                                                "JACK_DEFAULT_SERVER",
                                                "JACK_NO_AUDIO_RESERVATION"};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (replaced.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
    }
    env.push_back("HOME=" + home.getFullPathName().toStdString());
    env.push_back("JACK_NO_AUDIO_RESERVATION=1");
    if (!jackServer.empty()) env.push_back("JACK_DEFAULT_SERVER=" + jackServer);
    return env;
}

// A fresh home folder for one test; HOME points there while it lives, so JUCE's per-user paths
// in this process resolve as the program's do.
class TemporaryHome {
public:
    TemporaryHome()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("tamboro-standalone-home", "", false)),
          previous(std::getenv("HOME") != nullptr ? std::getenv("HOME") : "") {
        folder.createDirectory();
        ::setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome() {
        ::setenv("HOME", previous.c_str(), 1);
        folder.deleteRecursively();
    }

    const juce::File& path() const { return folder; }

private:
    juce::File folder;
    std::string previous;
};

// ---- JACK ----------------------------------------------------------------------------------

inline jack_client_t* openJackClient(const std::string& server, const char* name) {
    jack_status_t status{};
    return ::jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                              server.c_str());
}

// jackd with its dummy driver at 48 kHz and 256-sample periods, under a private name; stopped
// by its process id.
class JackServer {
public:
    explicit JackServer(const juce::File& logFolder)
        : name("tamboro-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++)) {
        const auto log = logFolder.getChildFile("jackd.log").getFullPathName().toStdString();
        pid =
            spawn({"jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256"}, environmentFor(logFolder, {}), log);
        ready = pid > 0 &&
                waitUntil(
                    [this] {
                        if (auto* probe = openJackClient(name, "tamboro-probe")) {
                            ::jack_client_close(probe);
                            return true;
                        }
                        return !isAlive(pid);
                    },
                    15000, 100) &&
                isAlive(pid);
    }

    ~JackServer() { stop(); }

    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        if (!waitExit(pid, 5000)) {
            ::kill(pid, SIGKILL);
            waitExit(pid, 5000);
        }
        pid = -1;
    }

    bool isReady() const { return ready; }
    const std::string& serverName() const { return name; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }

    std::string name;
    pid_t pid = -1;
    bool ready = false;
};

// Two input ports that record whatever is connected to them, up to a fixed length.
class Recorder {
public:
    Recorder(const std::string& server, double maxSeconds) : client(openJackClient(server, "tamboro-recorder")) {
        if (client == nullptr) return;
        rate = (int)::jack_get_sample_rate(client);
        left.resize((size_t)(maxSeconds * rate));
        right.resize(left.size());
        ports[0] = ::jack_port_register(client, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports[1] = ::jack_port_register(client, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ::jack_set_process_callback(client, process, this);
        ::jack_activate(client);
    }

    ~Recorder() {
        if (client != nullptr) {
            ::jack_deactivate(client);
            ::jack_client_close(client);
        }
    }

    bool isOpen() const { return client != nullptr; }

    // Connects the two output ports of the named client once they exist.
    bool connectFrom(const std::string& clientName, int timeoutMs) {
        const auto pattern = "^" + clientName + ":";
        return waitUntil(
            [&] {
                const char** names =
                    ::jack_get_ports(client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
                if (names == nullptr) return false;
                int count = 0;
                while (names[count] != nullptr) ++count;
                bool connected = false;
                if (count >= 2) {
                    const int a = ::jack_connect(client, names[0], ::jack_port_name(ports[0]));
                    const int b = ::jack_connect(client, names[1], ::jack_port_name(ports[1]));
                    connected = (a == 0 || a == EEXIST) && (b == 0 || b == EEXIST);
                }
                ::jack_free(names);
                return connected;
            },
            timeoutMs, 100);
    }

    // Records for the given time and returns the mono sum.
    std::vector<float> record(double seconds) {
        const auto wanted = std::min(left.size(), (size_t)(seconds * rate));
        written.store(0);
        limit.store(wanted);
        waitUntil([&] { return written.load() >= wanted; }, (int)(seconds * 1000) + 5000, 20);
        limit.store(0);
        std::vector<float> mono(written.load());
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (left[i] + right[i]);
        return mono;
    }

    int sampleRate() const { return rate; }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto& self = *static_cast<Recorder*>(arg);
        const auto* l = static_cast<const float*>(::jack_port_get_buffer(self.ports[0], frames));
        const auto* r = static_cast<const float*>(::jack_port_get_buffer(self.ports[1], frames));
        auto at = self.written.load();
        const auto end = self.limit.load();
        for (jack_nframes_t i = 0; i < frames && at < end; ++i, ++at) {
            self.left[at] = l[i];
            self.right[at] = r[i];
        }
        self.written.store(at);
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* ports[2]{};
    int rate = 48000;
    std::vector<float> left, right;
    std::atomic<size_t> written{0}, limit{0};
};

// Times (seconds) where the level jumps: a 5 ms window far above the 20 ms before it.
inline std::vector<double> onsets(const std::vector<float>& signal, int rate) {
    const int window = rate / 200;
    std::vector<double> level;
    for (size_t start = 0; start + (size_t)window <= signal.size(); start += (size_t)window) {
        double sum = 0;
        for (int i = 0; i < window; ++i) sum += (double)signal[start + (size_t)i] * signal[start + (size_t)i];
        level.push_back(std::sqrt(sum / window));
    }

    std::vector<double> times;
    double lastOnset = -1.0;
    for (size_t i = 4; i < level.size(); ++i) {
        const double before = (level[i - 1] + level[i - 2] + level[i - 3] + level[i - 4]) / 4.0;
        const double t = (double)(i * (size_t)window) / rate;
        if (level[i] > 0.02 && level[i] > 3.0 * before + 1.0e-4 && (lastOnset < 0 || t - lastOnset > 0.15)) {
            times.push_back(t);
            lastOnset = t;
        }
    }
    return times;
}

inline double peak(const std::vector<float>& signal) {
    double p = 0;
    for (auto s : signal) p = std::max(p, (double)std::abs(s));
    return p;
}

// ---- X -------------------------------------------------------------------------------------

class XConnection {
public:
    XConnection() : display(::XOpenDisplay(nullptr)) {
        // A window that goes away between two calls is not an error worth ending the tests for.
        ::XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

        // A window manager's atoms exist before any program starts; JUCE only takes part in the
        // close protocol when they do.
        if (display != nullptr)
            for (const char* name :
                 {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_STATE",
                  "_NET_WM_STATE_HIDDEN", "_NET_WM_PING", "_NET_WM_PID", "_MOTIF_WM_HINTS"})
                ::XInternAtom(display, name, False);
    }
    ~XConnection() {
        if (display != nullptr) ::XCloseDisplay(display);
    }

    bool isOpen() const { return display != nullptr; }

    // The program's mapped top-level windows (no window manager: the root's children).
    std::vector<Window> windowsOf(pid_t pid) {
        std::vector<Window> found;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return found;
        for (unsigned int i = 0; i < count; ++i)
            if (pidOf(children[i]) == pid && isMapped(children[i])) found.push_back(children[i]);
        if (children != nullptr) ::XFree(children);
        return found;
    }

    Window waitForWindow(pid_t pid, const std::string& title, int timeoutMs) {
        return waitForWindowWhere(pid, title, timeoutMs, 50, [](Window) { return true; });
    }

    // The first mapped window with the title that wants the window manager's title bar, the one
    // with the close button a user clicks (JUCE's own title bar asks for no decorations).
    Window waitForWindowWithTitleBar(pid_t pid, const std::string& title, int timeoutMs) {
        return waitForWindowWhere(pid, title, timeoutMs, 20, [this](Window w) { return hasWindowManagerTitleBar(w); });
    }

    // A mapped window of pid with the title that also passes `wanted`, looked for every
    // intervalMs until timeoutMs; 0 when none came.
    Window waitForWindowWhere(pid_t pid, const std::string& title, int timeoutMs, int intervalMs,
                              const std::function<bool(Window)>& wanted) {
        Window found = 0;
        waitUntil(
            [&] {
                for (auto w : windowsOf(pid))
                    if (titleOf(w) == title && wanted(w)) found = w;
                return found != 0;
            },
            timeoutMs, intervalMs);
        return found;
    }

    bool hasWindowManagerTitleBar(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        const Atom property = ::XInternAtom(display, "_MOTIF_WM_HINTS", False);
        bool titled = false;
        if (::XGetWindowProperty(display, w, property, 0, 5, False, AnyPropertyType, &type, &format, &items, &remaining,
                                 &data) == Success &&
            data != nullptr) {
            // flags, functions, decorations, ...: decorations given (2), with a title (8).
            const auto* hints = reinterpret_cast<const unsigned long*>(data);
            titled = format == 32 && items >= 3 && (hints[0] & 2) != 0 && (hints[2] & 8) != 0;
            ::XFree(data);
        }
        return titled;
    }

    // The title as JUCE sets it: _NET_WM_NAME in UTF-8, else WM_NAME.
    std::string titleOf(Window w) {
        for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;
            const Atom property = ::XInternAtom(display, name, False);
            if (::XGetWindowProperty(display, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                                     &remaining, &data) == Success &&
                data != nullptr) {
                std::string title(reinterpret_cast<const char*>(data), items);
                ::XFree(data);
                if (!title.empty()) return title;
            }
        }
        return {};
    }

    // What a window manager sends when the user closes a window.
    void requestClose(Window w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = ::XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)::XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        ::XSendEvent(display, w, False, NoEventMask, &event);
        ::XFlush(display);
    }

    // How many different colours the window shows: one or two before anything is drawn.
    int colourCount(Window w) {
        XWindowAttributes attributes{};
        if (::XGetWindowAttributes(display, w, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
            return 0;
        std::set<unsigned long> colours;
        if (auto* image = ::XGetImage(display, w, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                                      AllPlanes, ZPixmap)) {
            for (int y = 0; y < attributes.height && colours.size() < 1000; y += 3)
                for (int x = 0; x < attributes.width && colours.size() < 1000; x += 3)
                    colours.insert(XGetPixel(image, x, y));
            XDestroyImage(image);
        }
        return (int)colours.size();
    }

    juce::Rectangle<int> boundsOf(Window w) {
        XWindowAttributes attributes{};
        ::XGetWindowAttributes(display, w, &attributes);
        return {attributes.x, attributes.y, attributes.width, attributes.height};
    }

    void sync() { ::XSync(display, False); }

    // Clicks near the window's top-left corner (the page's background), as a user does before
    // typing, so the page has the keyboard.
    void clickToFocus(Window w) {
        const auto bounds = boundsOf(w);
        ::XTestFakeMotionEvent(display, -1, bounds.getX() + 4, bounds.getY() + 4, CurrentTime);
        ::XTestFakeButtonEvent(display, 1, True, CurrentTime);
        ::XTestFakeButtonEvent(display, 1, False, CurrentTime);
        ::XFlush(display);
    }

    void pressKey(KeySym key) {
        const auto code = ::XKeysymToKeycode(display, key);
        ::XTestFakeKeyEvent(display, code, True, CurrentTime);
        ::XTestFakeKeyEvent(display, code, False, CurrentTime);
        ::XFlush(display);
    }

    Window innermost(Window w) {
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr, largest = 0;
            unsigned int count = 0;
            long largestArea = 0;
            if (::XQueryTree(display, w, &root, &parent, &children, &count) != 0) {
                for (unsigned int i = 0; i < count; ++i) {
                    XWindowAttributes a{};
                    if (::XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable &&
                        (long)a.width * a.height > largestArea) {
                        largest = children[i];
                        largestArea = (long)a.width * a.height;
                    }
                }
                if (children != nullptr) ::XFree(children);
            }
            if (largest == 0) return w;
            w = largest;
        }
    }

private:
    pid_t pidOf(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        const Atom property = ::XInternAtom(display, "_NET_WM_PID", True);
        if (property != None &&
            ::XGetWindowProperty(display, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                                 &data) == Success &&
            data != nullptr) {
            if (items == 1) pid = (pid_t) * reinterpret_cast<unsigned long*>(data);
            ::XFree(data);
        }
        return pid;
    }

    bool isMapped(Window w) {
        XWindowAttributes attributes{};
        return ::XGetWindowAttributes(display, w, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    Display* display = nullptr;
};
}  // namespace harness
