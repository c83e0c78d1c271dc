// What this process holds at one moment, as /proc tells it: child processes, open descriptors,
// threads and resident memory. Linux only.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include <set>

namespace census {
// The numeric entries of a /proc folder, leaving out the descriptor that reads the folder.
inline int countEntries(const char* folder) {
    int count = 0;

    if (auto* dir = opendir(folder)) {
        const auto own = juce::String(dirfd(dir));

        while (const auto* entry = readdir(dir))
            if (const juce::String name(entry->d_name); name.containsOnly("0123456789") && name != own) ++count;

        closedir(dir);
    }

    return count;
}

// This process's child processes; zombies (ended, not yet reaped) only when asked for.
inline std::set<int> children(bool withZombies) {
    std::set<int> found;
    const auto self = juce::String((int)getpid());

    if (auto* dir = opendir("/proc")) {
        while (const auto* entry = readdir(dir)) {
            const auto pid = juce::String(entry->d_name).getIntValue();

            if (pid <= 0) continue;

            juce::StringArray fields;
            const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
            fields.addTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), " ", "");

            if (fields.size() > 1 && fields[1] == self && (withZombies || fields[0] != "Z")) found.insert(pid);
        }

        closedir(dir);
    }

    return found;
}

// This process's child processes that are still running (zombies count as gone).
inline std::set<int> runningChildren() { return children(false); }

inline int openDescriptors() { return countEntries("/proc/self/fd"); }

// The open descriptors with what each refers to ("pipe:[1234]", a path, ...), for messages.
inline juce::StringArray describeDescriptors() {
    juce::StringArray lines;

    if (auto* dir = opendir("/proc/self/fd")) {
        while (const auto* entry = readdir(dir)) {
            char target[512]{};
            const auto path = juce::String("/proc/self/fd/") + entry->d_name;

            if (entry->d_name[0] != '.' && readlink(path.toRawUTF8(), target, sizeof(target) - 1) > 0)
                lines.add(juce::String(entry->d_name) + " -> " + juce::String(target));
        }

        closedir(dir);
    }

    return lines;
}

inline int threads() { return countEntries("/proc/self/task"); }

// Resident memory in bytes.
inline juce::int64 residentBytes() {
    const auto statm = juce::StringArray::fromTokens(juce::File("/proc/self/statm").loadFileAsString(), " ", "");
    return statm[1].getLargeIntValue() * (juce::int64)sysconf(_SC_PAGESIZE);
}
}  // namespace census
