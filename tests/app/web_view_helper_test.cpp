// The standalone program's web-view helper (its own copy started with
// "--juce-gtkwebkitfork-child") and WebKit's processes below it end by themselves when the
// program is killed.
#include <gtest/gtest.h>

#include "tests/app/program_harness.h"

using namespace harness;

namespace {
const juce::File program{TAMBORO_STANDALONE_PROGRAM};

TEST(StandaloneWebViewHelper, EndsWhenTheProgramIsKilled) {
    becomeSubreaper();
    ASSERT_TRUE(program.existsAsFile()) << program.getFullPathName();
    ASSERT_TRUE(waitUntil([] { return !anyTamboroRunning(); }, 180000, 250))
        << "another Tamboro keeps running: the program allows one instance on the machine";

    TemporaryHome home;
    const auto log = home.path().getChildFile("program.log");
    const auto pid = spawn({program.getFullPathName().toStdString()}, environmentFor(home.path(), {}),
                           log.getFullPathName().toStdString());
    ASSERT_GT(pid, 0);

    // The helper is up and has answered (its WebKit processes are started) once it has children.
    std::set<pid_t> helpers;
    const auto started = waitUntil(
        [&] {
            for (const auto helper : webViewHelpers(pid))
                if (processTree(helper).size() > 1) helpers.insert(helper);
            return !helpers.empty();
        },
        60000, 100);
    std::set<pid_t> family;
    for (const auto helper : helpers) {
        const auto tree = processTree(helper);
        family.insert(tree.begin(), tree.end());
    }

    if (started) {
        ::kill(pid, SIGKILL);
        EXPECT_TRUE(waitExit(pid, 5000));
        // A generous bound: this checks that they end at all, not how fast.
        EXPECT_TRUE(waitUntil(
            [&] {
                reapChildren();
                return stillAlive(family).empty();
            },
            10000))
            << stillAlive(family).size() << " of the web view's " << family.size() << " processes outlived the program";
    } else {
        ADD_FAILURE() << "the program started no web view helper; its output:\n" << log.loadFileAsString();
    }

    for (const auto p : stillAlive(family)) ::kill(p, SIGKILL);
    ::kill(pid, SIGKILL);
    waitUntil(
        [&] {
            reapChildren();
            return !isAlive(pid) && stillAlive(family).empty();
        },
        5000);
}
}  // namespace
