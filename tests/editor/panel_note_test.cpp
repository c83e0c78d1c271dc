// "panelNote" writes the page's note to standard error as one bounded line, however long the
// note the page sends.
#include "editor_fixture.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
using namespace editor_test;

// What the calls write to standard error, captured in a temporary file.
juce::String standardErrorOf(const std::function<void()>& calls) {
    const juce::TemporaryFile capture;
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(capture.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    calls();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(fd);
    ::close(saved);
    return capture.getFile().loadFileAsString();
}

class PanelNote : public EditorTest {};

TEST_F(PanelNote, WritesEachNoteAsOneBoundedLine) {
    const auto longNote = juce::String::repeatedString("x", 4 * 1024 * 1024);
    const auto written = standardErrorOf([&] {
        call("panelNote", {"short note"});
        call("panelNote", {longNote});
        call("panelNote", {});
    });

    ASSERT_TRUE(written.endsWithChar('\n'));
    const auto lines = juce::StringArray::fromLines(written.dropLastCharacters(1));
    ASSERT_EQ(lines.size(), 3) << written.substring(0, 200);
    EXPECT_EQ(lines[0], "Quorvane panel: short note");
    EXPECT_TRUE(lines[1].startsWith("Quorvane panel: xxxx"));
    EXPECT_LE(lines[1].length(), 4096);
    EXPECT_EQ(lines[2], "Quorvane panel: ");
}
}  // namespace
