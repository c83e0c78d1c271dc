// The built plug-in's web-view helper, the program file that JUCE writes into the temporary
// folder and starts for the editor's web view: it ends with its WebKit processes when the host is
// killed, leaves no file behind, does not hold up the editor's close when it is slow to end, and
// the next editor removes files that ended hosts left there.
// WebKit keeps the data of every editor in one folder under ~/.config; the data and cache folders
// that earlier versions left in ~/.local/share and ~/.cache for each opening are removed.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "../support/gui_session.h"
#include "../support/message_pump.h"
#include "../support/vst3_plugin.h"

extern char** environ;

namespace {
constexpr const char* readyFileVariable = "TAMBORO_TEST_HOST_READY_FILE";

int parentOf(int pid) {
    const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf(")", false, false).trim().fromFirstOccurrenceOf(" ", false, false).getIntValue();
}

bool isRunning(int pid) {
    const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    return stat.isNotEmpty() && !stat.fromLastOccurrenceOf(")", false, false).trim().startsWith("Z");
}

std::vector<int> allProcesses() {
    std::vector<int> pids;

    for (const auto& entry :
         juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories))
        if (const auto pid = entry.getFile().getFileName().getIntValue(); pid > 0) pids.push_back(pid);

    return pids;
}

// The processes below a process (not itself).
std::set<int> descendantsOf(int root) {
    std::set<int> tree{root};

    for (bool grew = true; grew;) {
        grew = false;

        for (const auto pid : allProcesses())
            if (tree.count(parentOf(pid)) != 0 && tree.insert(pid).second) grew = true;
    }

    tree.erase(root);
    return tree;
}

std::set<int> stillRunning(const std::set<int>& pids) {
    std::set<int> running;

    for (const auto pid : pids)
        if (isRunning(pid)) running.insert(pid);

    return running;
}

void reapChildren() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

juce::Array<juce::File> helperFiles(const juce::File& folder) {
    return folder.findChildFiles(juce::File::findFiles, false, "temp_*_juce_linux_subprocess");
}

int spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> env;

    for (auto** e = environ; *e != nullptr; ++e) env.emplace_back(*e);

    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());

    std::vector<char*> argv, envp;

    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));

    argv.push_back(nullptr);

    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));

    envp.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// A folder of its own for the temporary files, so only the helpers these tests start are seen.
struct TemporaryFolder {
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File("/tmp").getNonexistentChildFile("tamboro-helper-tmp", "", false);
};

// Opens the editor, waits for its web view's processes and returns them.
std::set<int> openEditor(juce::AudioPluginInstance& plugin, std::unique_ptr<juce::AudioProcessorEditor>& editor) {
    const auto self = (int)getpid();
    const auto before = descendantsOf(self);
    editor.reset(plugin.createEditorIfNeeded());

    if (editor == nullptr) return {};

    editor->addToDesktop(0);
    editor->setVisible(true);
    std::set<int> started;
    // The helper is up and has answered once WebKit's processes run below it.
    pumpUntil(
        [&] {
            started.clear();

            for (const auto pid : descendantsOf(self))
                if (before.count(pid) == 0) started.insert(pid);

            return started.size() > 1;
        },
        60000);
    return started;
}

juce::File home() { return juce::File::getSpecialLocation(juce::File::userHomeDirectory); }

// Where WebKit puts the folders it names after the program, as GLib finds them.
juce::File userFolder(const char* variable, const char* inHome) {
    const auto* value = std::getenv(variable);
    return value != nullptr && juce::File::isAbsolutePath(value) ? juce::File(juce::CharPointer_UTF8(value))
                                                                 : home().getChildFile(inHome);
}

juce::File dataFolder() { return userFolder("XDG_DATA_HOME", ".local/share"); }
juce::File cacheFolder() { return userFolder("XDG_CACHE_HOME", ".cache"); }

// What the user's data and cache folders hold, by name.
juce::StringArray dataAndCacheEntries() {
    juce::StringArray names;

    for (const auto& folder : {dataFolder(), cacheFolder()})
        for (const auto& entry : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
            names.add(entry.getRelativePathFrom(home()));

    names.sort(false);
    return names;
}

// The processes started since `before` have all ended.
bool endedSince(const std::set<int>& started) {
    return pumpUntil(
        [&] {
            reapChildren();
            return stillRunning(started).empty();
        },
        20000);
}

// The host that the test below kills: run only as that test's separate process.
TEST(Vst3WebViewHelperHost, OpensTheEditorUntilKilled) {
    const auto* readyFile = std::getenv(readyFileVariable);

    if (readyFile == nullptr) GTEST_SKIP() << "runs only as the host process of EndsWhenTheHostIsKilledAndLeavesNoFile";

    const GuiSession gui;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ASSERT_FALSE(openEditor(*plugin, editor).empty());
    pumpFor(1000);
    juce::File(juce::CharPointer_UTF8(readyFile)).replaceWithText("ready");
    pumpFor(120000);
    ADD_FAILURE() << "the host was not killed";
}

TEST(Vst3WebViewHelper, EndsWhenTheHostIsKilledAndLeavesNoFile) {
    const TemporaryFolder temporary;
    const auto ready = temporary.folder.getChildFile("ready");
    const auto host =
        spawn({juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString(),
               "--gtest_filter=Vst3WebViewHelperHost.OpensTheEditorUntilKilled"},
              {"TMPDIR=" + temporary.folder.getFullPathName().toStdString(),
               std::string(readyFileVariable) + "=" + ready.getFullPathName().toStdString()});
    ASSERT_GT(host, 0);
    const auto hostReady = juce::Time::getMillisecondCounter() + 90000;

    while (!ready.existsAsFile() && isRunning(host) && juce::Time::getMillisecondCounter() < hostReady)
        juce::Thread::sleep(100);

    const auto helpers = descendantsOf(host);
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    ASSERT_TRUE(ready.existsAsFile()) << "the host did not open the editor";
    ASSERT_FALSE(helpers.empty());

    // A generous bound: this checks that they end at all, not how fast.
    const auto end = juce::Time::getMillisecondCounter() + 10000;

    while (!stillRunning(helpers).empty() && juce::Time::getMillisecondCounter() < end) juce::Thread::sleep(100);

    const auto left = stillRunning(helpers);
    EXPECT_TRUE(left.empty()) << left.size() << " of the web view's " << helpers.size()
                              << " processes outlived the host";
    EXPECT_TRUE(helperFiles(temporary.folder).isEmpty()) << "the helper's file stayed in the temporary folder";

    for (const auto pid : left) ::kill(pid, SIGKILL);
}

TEST(Vst3WebViewHelper, TheNextEditorRemovesFilesNoLiveProcessRuns) {
    const TemporaryFolder temporary;
    const auto* previous = std::getenv("TMPDIR");
    const std::string previousTmp = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", temporary.folder.getFullPathName().toRawUTF8(), 1);

    const juce::File sleepProgram("/bin/sleep");
    const auto stale = temporary.folder.getChildFile("temp_deadbeef_juce_linux_subprocess");
    const auto running = temporary.folder.getChildFile("temp_0badf00d_juce_linux_subprocess");
    const auto fresh = temporary.folder.getChildFile("temp_12345678_juce_linux_subprocess");

    for (const auto& file : {stale, running, fresh}) {
        ASSERT_TRUE(sleepProgram.copyFileTo(file));
        ASSERT_TRUE(file.setExecutePermission(true));
    }

    // One of them is the program of a live process, as another host's helper would be.
    const auto sleeper = spawn({running.getFullPathName().toStdString(), "60"}, {});
    ASSERT_GT(sleeper, 0);
    const auto hourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours(1.0);
    stale.setLastModificationTime(hourAgo);
    running.setLastModificationTime(hourAgo);

    {
        const GuiSession gui;
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        EXPECT_FALSE(openEditor(*plugin, editor).empty());

        EXPECT_FALSE(stale.exists()) << "a file no process runs was left";
        EXPECT_TRUE(running.existsAsFile()) << "the file of a live process was removed";
        EXPECT_TRUE(fresh.existsAsFile()) << "a file written moments ago was removed";
        // The editor's own helper runs from a file that is gone once it has started.
        EXPECT_EQ(helperFiles(temporary.folder).size(), 2);

        editor.reset();
        plugin.reset();
    }

    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    reapChildren();

    if (previousTmp.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", previousTmp.c_str(), 1);
}

TEST(Vst3WebViewHelper, EveryEditorKeepsItsWebDataInOneFolderUnderConfig) {
    ASSERT_TRUE(home().getFileName().startsWith("tamboro-"));  // never the real home
    const auto webView = home().getChildFile(".config/Quorvane/Tamboro/WebView");
    const GuiSession gui;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    juce::StringArray afterFirst;

    // One editor after another, as a user opens and closes it.
    for (int opening = 0; opening < 4; ++opening) {
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        const auto started = openEditor(*plugin, editor);
        ASSERT_FALSE(started.empty()) << "opening " << opening;
        editor.reset();
        EXPECT_TRUE(endedSince(started)) << "opening " << opening;

        if (opening == 0) afterFirst = dataAndCacheEntries();
    }

    // Then three instances with their editors open at once.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors(3);
    std::set<int> started;

    for (auto& editor : editors) {
        instances.push_back(loadPlugin());
        ASSERT_NE(instances.back(), nullptr);
        const auto processes = openEditor(*instances.back(), editor);
        EXPECT_FALSE(processes.empty());
        started.insert(processes.begin(), processes.end());
    }

    editors.clear();
    instances.clear();
    EXPECT_TRUE(endedSince(started));

    EXPECT_TRUE(webView.isDirectory());
    const auto left = dataAndCacheEntries();
    EXPECT_EQ(left, afterFirst) << "the openings left " << left.joinIntoString(", ");

    for (const auto& name : left) EXPECT_FALSE(name.contains("_juce_linux_subprocess")) << name;

    plugin.reset();
}

TEST(Vst3WebViewHelper, TheNextEditorRemovesTheWebDataOfEndedHelpers) {
    ASSERT_TRUE(home().getFileName().startsWith("tamboro-"));  // never the real home
    const TemporaryFolder temporary;
    const auto live = temporary.folder.getChildFile("temp_0badcafe_juce_linux_subprocess");
    ASSERT_TRUE(juce::File("/bin/sleep").copyFileTo(live));
    ASSERT_TRUE(live.setExecutePermission(true));

    // The folders of two ended helpers and of one that runs (as another host's would).
    const char* const names[] = {"temp_deadbeef_juce_linux_subprocess", "temp_0badcafe_juce_linux_subprocess"};

    for (const auto& folder : {dataFolder(), cacheFolder()})
        for (const auto* name : names)
            ASSERT_TRUE(folder.getChildFile(name).getChildFile("WebKitCache").createDirectory());

    ASSERT_TRUE(cacheFolder().getChildFile("temp_feedf00d_juce_linux_subprocess/salt").create());
    // What is not a helper's folder stays.
    ASSERT_TRUE(cacheFolder().getChildFile("temp_feedf00d_juce_linux_subprocess.txt").create());
    ASSERT_TRUE(cacheFolder().getChildFile("fontconfig").createDirectory());

    const auto sleeper = spawn({live.getFullPathName().toStdString(), "60"}, {});
    ASSERT_GT(sleeper, 0);

    {
        const GuiSession gui;
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        EXPECT_FALSE(openEditor(*plugin, editor).empty());
        editor.reset();
        plugin.reset();
    }

    for (const auto& folder : {dataFolder(), cacheFolder()}) {
        EXPECT_FALSE(folder.getChildFile(names[0]).exists())
            << "an ended helper's folder stayed in " << folder.getFullPathName();
        EXPECT_TRUE(folder.getChildFile(names[1]).isDirectory())
            << "a live helper's folder went from " << folder.getFullPathName();
    }

    EXPECT_FALSE(cacheFolder().getChildFile("temp_feedf00d_juce_linux_subprocess").exists());
    EXPECT_TRUE(cacheFolder().getChildFile("temp_feedf00d_juce_linux_subprocess.txt").existsAsFile());
    EXPECT_TRUE(cacheFolder().getChildFile("fontconfig").isDirectory());

    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    reapChildren();
}

// A helper that is slow to end (stopped here, and let go only after the editor has asked it to
// end) neither keeps the host from closing the editor nor makes it signal a pid it has reaped.
TEST(Vst3WebViewHelper, AHelperSlowToEndDoesNotHoldUpTheEditorsClose) {
    const GuiSession gui;
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const auto started = openEditor(*plugin, editor);
    std::set<int> helpers;

    for (const auto pid : started)
        if (parentOf(pid) == (int)getpid()) helpers.insert(pid);

    ASSERT_EQ(helpers.size(), 1u) << "the editor's helper was not found";
    const auto helper = *helpers.begin();
    ASSERT_EQ(::kill(helper, SIGSTOP), 0);

    // The close asks the helper to end 1.5 s after it stopped answering; it goes on 2.5 s in.
    std::atomic<bool> closed{false};
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        ::kill(helper, SIGCONT);
    });
    // A close that never returns would hang the message thread: end the test program instead.
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));

        if (!closed) {
            std::fprintf(stderr, "the editor's close did not return within 30 s of a slow helper\n");
            std::_Exit(1);
        }
    });

    editor.reset();
    closed = true;
    release.join();
    watchdog.join();
    EXPECT_TRUE(endedSince(started)) << "the helper or its WebKit processes still run";
}
}  // namespace
