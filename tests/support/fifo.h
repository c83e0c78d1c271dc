// A FIFO in a file's place, and a call that must return without waiting for a writer. When the
// call is still blocked after the bound, the test fails and the FIFO's other end is opened and
// closed, which releases a reader blocked in open(), so a regression fails instead of hanging
// the test run.
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace fifo_test {
inline bool makeFifo(const juce::File& file) {
    file.getParentDirectory().createDirectory();
    return ::mkfifo(file.getFullPathName().toRawUTF8(), 0600) == 0;
}

inline bool isFifo(const juce::File& file) {
    struct stat info {};
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Runs the call on a thread of its own and returns its result.
template <typename Call>
auto returnsWithoutWriter(const juce::File& fifo, Call call) {
    auto result = std::async(std::launch::async, call);

    while (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on the FIFO " << fifo.getFullPathName();
        const int fd = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (fd >= 0) ::close(fd);
    }

    return result.get();
}
}  // namespace fifo_test
