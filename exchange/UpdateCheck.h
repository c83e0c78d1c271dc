#pragma once

// The once-a-day question to the maker's server: is there a newer Tamboro than this one, and
// where can it be downloaded? One thread object per loaded module makes the check and holds the
// answer for the processors and the editor.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <memory>

// Build settings: the cache variables of the same names in cmake/juce.cmake, which holds the
// product's values and passes them to every target that compiles this header.
#if !defined(TAMBORO_UPDATE_URL) || !defined(TAMBORO_UPDATE_HEADER) || !defined(TAMBORO_UPDATE_VERSION_KEY) || \
    !defined(TAMBORO_UPDATE_LINK_KEY) || !defined(TAMBORO_UPDATE_TIME_SETTING) ||                              \
    !defined(TAMBORO_UPDATE_VERSION_SETTING) || !defined(TAMBORO_UPDATE_LINK_SETTING) ||                       \
    !defined(TAMBORO_UPDATE_LINK_PREFIX)
#error "The TAMBORO_UPDATE_* build settings are missing: they come from cmake/juce.cmake"
#endif

namespace quorvane {

/** A version newer than the running one and its download link; both empty when there is no news. */
struct UpdateInfo {
    juce::String version;
    juce::String link;

    bool operator==(const UpdateInfo& other) const { return version == other.version && link == other.link; }
    bool operator!=(const UpdateInfo& other) const { return !operator==(other); }
};

/** -1, 0 or 1 as version text a is older than, equal to or newer than b; "1.4" equals "1.4.0". */
int compareVersions(const juce::String& a, const juce::String& b);

/** True for a link that is safe to hand to the default browser: it starts with the download-link
    prefix, has at most 511 characters and holds no blank, quote, angle bracket or backslash. */
bool isValidDownloadLink(const juce::String& link);

/** The version and download link under the member productName of the endpoint's JSON reply;
    both empty unless both are valid. */
UpdateInfo parseUpdateReply(const juce::String& replyText, const juce::String& productName);

/** Options of the per-user Update.settings file, which remembers the last attempt and answer. */
juce::PropertiesFile::Options getUpdateSettingsOptions();

/** Where a pass asks and what it remembers. The defaults are the product's; tests point them at
    a server on this machine and a temporary folder. */
struct UpdateCheckConfig {
    juce::String url{TAMBORO_UPDATE_URL};
    juce::File settingsFile{getUpdateSettingsOptions().getDefaultFile()};
    int initialWaitMs = 4000;
};

/** The update-check thread: one pass shortly after start, then it ends; the answer stays here for
    as long as a processor holds the object. */
class Kq10 : public juce::Thread {
public:
    explicit Kq10(UpdateCheckConfig configToUse = {});
    ~Kq10() override;

    void run() override;

    /** The module's living instance, or a new, started one when there is none. */
    static std::shared_ptr<Kq10> getSharedInstance();

    /** Publishes the pair when the version is newer than the running one, else the empty pair. */
    void setLatest(const juce::String& version, const juce::String& link);

    /** A copy of the published pair, taken under lock. */
    UpdateInfo getLatest() const;

    // Written only by setLatest under lock; readers copy them under lock.
    juce::CriticalSection lock;
    juce::String latestVersion;
    juce::String downloadLink;

    /** Goes up by one each time the published pair changes; read it without the lock to learn
        whether the pair needs reading again. */
    std::atomic<std::int32_t> changeCount{0};

private:
    juce::String fetchReply();

    const UpdateCheckConfig config;

    // The request in flight, so that destruction can cancel it instead of outwaiting it.
    juce::CriticalSection requestLock;
    juce::WebInputStream* request = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Kq10)
};

}  // namespace quorvane
