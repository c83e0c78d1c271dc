// The per-user settings files that several processes write: the standalone program and every
// plug-in change UI.settings at the same moments. Real processes (this program started again)
// write at once; no process may lose another's keys, and the lock between them goes with a
// process that is killed.

#include "editor/UiSettings.h"
#include "exchange/FilesSettings.h"

#include "../support/test_processes.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace {
constexpr const char* homeVariable = "TAMBORO_TEST_SHARED_HOME";
constexpr const char* writerVariable = "TAMBORO_TEST_WRITER";
constexpr const char* readyVariable = "TAMBORO_TEST_HOLDER_READY";
constexpr int writers = 3;
constexpr int writesEach = 150;
constexpr int childTimeoutMs = 120000;

juce::File home() { return juce::File::getSpecialLocation(juce::File::userHomeDirectory); }
juce::File uiSettingsFile() { return uisettings::getOptions().getDefaultFile(); }

// The key of one write: every write stores a key of its own, so a write that another process
// undoes is missing at the end.
juce::String keyOf(int writer, int write) { return "w" + juce::String(writer) + "_" + juce::String(write); }

juce::var objectFrom(const juce::String& json) { return juce::JSON::parse(json); }

// In a child: the parent's home, where the shared files are.
bool useParentsHome() {
    const auto shared = testprocesses::fromParent(homeVariable);
    return shared.isNotEmpty() && ::setenv("HOME", shared.toRawUTF8(), 1) == 0;
}

class SharedSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home().getFileName().startsWith("tamboro-home-"));  // never the real home
        home().getChildFile(".config").deleteRecursively();
    }

    void TearDown() override { home().getChildFile(".config").deleteRecursively(); }

    const juce::ScopedJuceInitialiser_GUI gui;
};
}  // namespace

// One writer: what the page's "ui:" and the session save do, many times as fast as it can.
TEST(SharedSettingsWriter, ChangesItsOwnKeysWhenStarted) {
    const auto writer = testprocesses::fromParent(writerVariable);

    if (writer.isEmpty()) GTEST_SKIP() << "runs only as a child of NoProcessLosesAnotherProcesssKeys";

    const juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_TRUE(useParentsHome());
    ASSERT_TRUE(testprocesses::StartingLine::waitForStart(writer, childTimeoutMs));

    for (int write = 0; write < writesEach; ++write) {
        juce::DynamicObject::Ptr change(new juce::DynamicObject());
        change->setProperty(juce::Identifier(keyOf(writer.getIntValue(), write)), write);
        uisettings::update(juce::var(change.get()));
    }
}

// Holds the lock of UI.settings until it is killed.
TEST(SharedSettingsHolder, HoldsTheLockUntilKilled) {
    const auto ready = testprocesses::fromParent(readyVariable);

    if (ready.isEmpty()) GTEST_SKIP() << "runs only as a child of AKilledProcessLeavesTheLockFree";

    const juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_TRUE(useParentsHome());
    const ScopedSettingsLock lock(uiSettingsFile());
    ASSERT_TRUE(lock.holdsFileLock());
    ASSERT_TRUE(juce::File(ready).create().wasOk());
    juce::Thread::sleep(childTimeoutMs);
    ADD_FAILURE() << "the holder was not killed";
}

TEST_F(SharedSettings, NoProcessLosesAnotherProcesssKeys) {
    // A file as earlier versions stored it: its keys load and stay.
    uisettings::save(objectFrom(R"({"iface":"caps","pluginIface":"departures","winW":1300})"));

    const testprocesses::StartingLine line(home(), writers);
    std::vector<std::unique_ptr<juce::ChildProcess>> children;

    for (int writer = 0; writer < writers; ++writer) {
        children.push_back(testprocesses::start("SharedSettingsWriter.ChangesItsOwnKeysWhenStarted",
                                                {{homeVariable, home().getFullPathName()},
                                                 {writerVariable, juce::String(writer)},
                                                 {testprocesses::lineVariable, line.path()}}));
        ASSERT_NE(children.back(), nullptr);
    }

    ASSERT_TRUE(line.startAll(childTimeoutMs));

    for (auto& child : children) {
        juce::String output;
        EXPECT_TRUE(testprocesses::ranAndPassed(*child, childTimeoutMs, output)) << output;
    }

    const auto stored = uisettings::load();
    juce::StringArray lost;

    for (int writer = 0; writer < writers; ++writer)
        for (int write = 0; write < writesEach; ++write)
            if ((int)stored.getProperty(juce::Identifier(keyOf(writer, write)), -1) != write)
                lost.add(keyOf(writer, write));

    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " of " << writers * writesEach << " writes were lost, such as "
                                << lost[0];
    EXPECT_EQ(stored["iface"].toString(), "caps");
    EXPECT_EQ(stored["pluginIface"].toString(), "departures");
    EXPECT_EQ((int)stored["winW"], 1300);
}

TEST_F(SharedSettings, AKilledProcessLeavesTheLockFree) {
    const auto ready = home().getChildFile("holder-ready");
    auto holder =
        testprocesses::start("SharedSettingsHolder.HoldsTheLockUntilKilled",
                             {{homeVariable, home().getFullPathName()}, {readyVariable, ready.getFullPathName()}});
    ASSERT_NE(holder, nullptr);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)childTimeoutMs;

    while (!ready.exists() && holder->isRunning() && juce::Time::getMillisecondCounter() < end) juce::Thread::sleep(10);

    ASSERT_TRUE(ready.exists()) << holder->readAllProcessOutput();

    {
        // While another process holds it, the lock is not had (after its wait).
        const ScopedSettingsLock lock(uiSettingsFile());
        EXPECT_FALSE(lock.holdsFileLock());
    }

    ASSERT_TRUE(holder->kill());  // SIGKILL: the holder's destructors never run
    ASSERT_TRUE(holder->waitForProcessToFinish(childTimeoutMs));

    const ScopedSettingsLock lock(uiSettingsFile());
    EXPECT_TRUE(lock.holdsFileLock());

    // Nested in the same thread, as a change that saves is.
    uisettings::update(objectFrom(R"({"after":1})"));
    EXPECT_EQ((int)uisettings::load()["after"], 1);
}
