// What the update check publishes to processors and the editor, and the module-wide instance.

#include "exchange/UpdateCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
const juce::String linkA = juce::String(TAMBORO_UPDATE_LINK_PREFIX) + "download/a.exe";
const juce::String linkB = juce::String(TAMBORO_UPDATE_LINK_PREFIX) + "download/b.exe";

struct ExitSignal final : juce::Thread::Listener {
    void exitSignalSent() override { sent = true; }
    std::atomic<bool> sent{false};
};

// Points the per-user folder at a temporary one, so the shared instance cannot reach the real
// Update.settings even if its thread got past the initial wait.
struct TemporaryHome {
    TemporaryHome() {
        if (const auto* home = std::getenv("HOME")) previous = home;

        folder.createDirectory();
        ::setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome() {
        if (previous.isEmpty()) ::unsetenv("HOME");
        else ::setenv("HOME", previous.toRawUTF8(), 1);

        folder.deleteRecursively();
    }

    juce::File folder{
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("tamboro-home-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()))};
    juce::String previous;
};
}  // namespace

TEST(Publishing, OnlyNewerVersionsWithALinkArePublishedAndEachChangeCountsOnce) {
    quorvane::Kq10 check;  // thread not started: setLatest alone

    struct Step {
        const char* version;
        juce::String link;
        const char* shownVersion;
        juce::String shownLink;
        int count;
    };
    const std::vector<Step> steps{
        {"1.4.8", linkA, "1.4.8", linkA, 1},
        {"1.4.8", linkA, "1.4.8", linkA, 1},  // the same pair again changes nothing
        {"1.5.0", linkB, "1.5.0", linkB, 2},
        {"1.5.0", linkA, "1.5.0", linkA, 3},  // a new link alone is a change
        {"1.4.7", linkA, "", {}, 4},          // not newer than the running version: cleared
        {"1.4.7", linkA, "", {}, 4},
        {"1.6", {}, "", {}, 4},
        {"", linkA, "", {}, 4},
        {"2", linkB, "2", linkB, 5},
        {"1.4.6", linkB, "", {}, 6},
    };

    for (const auto& step : steps) {
        SCOPED_TRACE(juce::String(step.version) + " " + step.link);
        check.setLatest(step.version, step.link);

        const auto latest = check.getLatest();
        EXPECT_EQ(latest.version, step.shownVersion);
        EXPECT_EQ(latest.link, step.shownLink);
        EXPECT_EQ(check.changeCount.load(), step.count);

        const juce::ScopedLock sl(check.lock);
        EXPECT_EQ(check.latestVersion, latest.version);
        EXPECT_EQ(check.downloadLink, latest.link);
    }
}

TEST(SharedInstance, IsSharedUntilTheLastHolderLetsGoWhichStopsTheThread) {
    TemporaryHome home;

    auto first = quorvane::Kq10::getSharedInstance();
    auto second = quorvane::Kq10::getSharedInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->isThreadRunning());

    ExitSignal signal;
    first->addListener(&signal);
    const std::weak_ptr<quorvane::Kq10> watched = first;

    first.reset();
    EXPECT_FALSE(signal.sent);
    EXPECT_TRUE(second->isThreadRunning());

    second.reset();
    EXPECT_TRUE(signal.sent);
    EXPECT_TRUE(watched.expired());

    // Stopped in its initial wait: the settings file was never touched.
    EXPECT_FALSE(home.folder.getChildFile("Quorvane").exists());

    const auto third = quorvane::Kq10::getSharedInstance();
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->isThreadRunning());
    EXPECT_EQ(quorvane::Kq10::getSharedInstance(), third);
}
