// The running test program started again as separate processes that each run one test, for the
// tests of what several processes do to the same files at once. A parent hands its children
// their part through environment variables and lets them start together: each child says it is
// ready and waits at the starting line until the parent has seen all of them ready.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace testprocesses {
// The starting line's folder; set only in a child.
constexpr const char* lineVariable = "TAMBORO_TEST_STARTING_LINE";

// A value the parent handed this process, empty when there is none (then it is no child).
inline juce::String fromParent(const char* name) {
    const auto* value = std::getenv(name);
    return value != nullptr ? juce::String(juce::CharPointer_UTF8(value)) : juce::String();
}

// This program as a child running only the tests that `filter` selects, with `environment`
// added to its own.
inline std::unique_ptr<juce::ChildProcess> start(const juce::String& filter,
                                                 const std::map<std::string, juce::String>& environment) {
    // juce::ChildProcess hands a child this process's environment as it is at the start.
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.toRawUTF8(), 1);

    auto child = std::make_unique<juce::ChildProcess>();
    const auto started = child->start(
        juce::StringArray{juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
                          "--gtest_filter=" + filter});

    for (const auto& entry : environment) ::unsetenv(entry.first.c_str());

    return started ? std::move(child) : nullptr;
}

class StartingLine {
public:
    // The parent's line for `count` children, in a fresh folder under `parent`.
    StartingLine(const juce::File& parent, int count)
        : folder(parent.getNonexistentChildFile("starting-line", "", false)), children(count) {
        folder.createDirectory();
    }

    ~StartingLine() { folder.deleteRecursively(); }

    juce::String path() const { return folder.getFullPathName(); }

    // Waits until every child is ready, then lets them all go; false when some never got ready.
    bool startAll(int timeoutMs) const {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (folder.getNumberOfChildFiles(juce::File::findFiles, "ready-*") < children)
            if (juce::Time::getMillisecondCounter() > end) return false;
            else juce::Thread::sleep(5);

        return folder.getChildFile("go").create().wasOk();
    }

    // In a child: says it is ready and waits for the start; false when none came.
    static bool waitForStart(const juce::String& childName, int timeoutMs) {
        const juce::File line(fromParent(lineVariable));

        if (!line.getChildFile("ready-" + childName).create().wasOk()) return false;

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (!line.getChildFile("go").exists())
            if (juce::Time::getMillisecondCounter() > end) return false;
            else juce::Thread::sleep(1);

        return true;
    }

private:
    const juce::File folder;
    const int children;
};

// Waits for a child and answers whether its one test ran and passed (a skipped test did not run).
// A test's output is far less than a pipe holds, so the child never waits for it to be read.
inline bool ranAndPassed(juce::ChildProcess& child, int timeoutMs, juce::String& output) {
    const auto finished = child.waitForProcessToFinish(timeoutMs);

    if (!finished) child.kill();

    output = child.readAllProcessOutput();
    return finished && child.getExitCode() == 0 && output.contains("[  PASSED  ] 1 test") &&
           !output.contains("[  SKIPPED ]");
}
}  // namespace testprocesses
