#include "exchange/UpdateCheck.h"

#include "exchange/FilesSettings.h"

namespace quorvane {

namespace {
constexpr auto runningVersion = TAMBORO_VERSION;
constexpr auto productMember = "Tamboro";
constexpr int maxReplyLength = 65536;  // bytes read from the endpoint, characters parsed
constexpr int maxLinkLength = 511;
constexpr int maxVersionLength = 32;
constexpr int connectionTimeoutMs = 6000;
constexpr int maxRedirects = 2;
constexpr juce::int64 secondsPerDay = 86400;
}  // namespace

int compareVersions(const juce::String& a, const juce::String& b) {
    // Empty components are kept, so "1..7" reads as 1.0.7.
    const auto partsA = juce::StringArray::fromTokens(a.trim(), ".", "");
    const auto partsB = juce::StringArray::fromTokens(b.trim(), ".", "");

    for (int i = 0; i < juce::jmax(partsA.size(), partsB.size()); ++i) {
        // A missing component reads as the empty text, hence 0.
        const auto x = partsA[i].getLargeIntValue();
        const auto y = partsB[i].getLargeIntValue();

        if (x != y) return x < y ? -1 : 1;
    }

    return 0;
}

bool isValidDownloadLink(const juce::String& link) {
    return link.startsWith(TAMBORO_UPDATE_LINK_PREFIX) && link.length() <= maxLinkLength &&
           !link.containsAnyOf(" \t\r\n\"'<>\\");
}

UpdateInfo parseUpdateReply(const juce::String& replyText, const juce::String& productName) {
    juce::var reply;

    if (replyText.length() > maxReplyLength || juce::JSON::parse(replyText, reply).failed() || !reply.isObject())
        return {};

    const auto product = reply.getProperty(juce::Identifier(productName), {});

    if (!product.isObject()) return {};

    UpdateInfo info{product.getProperty(TAMBORO_UPDATE_VERSION_KEY, {}).toString().trim(),
                    product.getProperty(TAMBORO_UPDATE_LINK_KEY, {}).toString().trim()};

    const auto versionValid = info.version.isNotEmpty() && info.version.length() <= maxVersionLength &&
                              info.version.containsOnly("0123456789.");

    if (!versionValid || !isValidDownloadLink(info.link)) return {};

    return info;
}

juce::PropertiesFile::Options getUpdateSettingsOptions() { return getSettingsOptions("Update"); }

//==============================================================================
Kq10::Kq10(UpdateCheckConfig configToUse) : juce::Thread("Quorvane update"), config(std::move(configToUse)) {}

Kq10::~Kq10() {
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl(requestLock);

        if (request != nullptr) request->cancel();
    }

    // A cancelled request returns at the network layer's next timeout, which can come later than
    // the 4000 ms that stopping usually takes. Waiting on is safe; killing the thread is not.
    stopThread(-1);
}

std::shared_ptr<Kq10> Kq10::getSharedInstance() {
    struct Holder {
        juce::SpinLock lock;
        std::weak_ptr<Kq10> instance;
    };

    static Holder holder;

    const juce::SpinLock::ScopedLockType sl(holder.lock);

    if (auto living = holder.instance.lock()) return living;

    auto created = std::make_shared<Kq10>();
    created->startThread(juce::Thread::Priority::low);
    holder.instance = created;
    return created;
}

void Kq10::setLatest(const juce::String& version, const juce::String& link) {
    const auto newer = version.isNotEmpty() && link.isNotEmpty() && compareVersions(version, runningVersion) == 1;
    const auto next = newer ? UpdateInfo{version, link} : UpdateInfo{};

    {
        const juce::ScopedLock sl(lock);

        if (latestVersion == next.version && downloadLink == next.link) return;

        latestVersion = next.version;
        downloadLink = next.link;
    }

    ++changeCount;
}

UpdateInfo Kq10::getLatest() const {
    const juce::ScopedLock sl(lock);
    return {latestVersion, downloadLink};
}

void Kq10::run() {
    // A module that is loaded and dropped at once (a host scanning plug-ins) never gets this far.
    if (wait(config.initialWaitMs) || threadShouldExit()) return;

    {
        // Every process with an instance makes this pass: the look at the day's attempt and its
        // storing are one step under the settings lock, so only one of them asks.
        const ScopedSettingsLock settingsLock(config.settingsFile);
        removeUnreadableSettings(config.settingsFile);
        juce::PropertiesFile settings(config.settingsFile, getUpdateSettingsOptions());

        // The remembered answer shows before any request is made.
        setLatest(settings.getValue(TAMBORO_UPDATE_VERSION_SETTING), settings.getValue(TAMBORO_UPDATE_LINK_SETTING));

        const auto now = juce::Time::currentTimeMillis() / 1000;
        const auto last = settings.getValue(TAMBORO_UPDATE_TIME_SETTING).getLargeIntValue();

        // A time in the future means the clock was set back: that is no reason to wait.
        if (last >= 1 && last <= now && now - last < secondsPerDay) return;

        // Saved before asking, so a failed request also counts as the day's attempt.
        settings.setValue(TAMBORO_UPDATE_TIME_SETTING, juce::String(now));
        settings.save();
    }

    const auto latest = parseUpdateReply(fetchReply(), productMember);

    if (latest.version.isEmpty() || latest.link.isEmpty()) return;

    {
        // Read afresh, so that only the answer's two keys change.
        const ScopedSettingsLock settingsLock(config.settingsFile);
        juce::PropertiesFile settings(config.settingsFile, getUpdateSettingsOptions());
        settings.setValue(TAMBORO_UPDATE_VERSION_SETTING, latest.version);
        settings.setValue(TAMBORO_UPDATE_LINK_SETTING, latest.link);
        settings.save();
    }

    setLatest(latest.version, latest.link);
}

juce::String Kq10::fetchReply() {
    // GET with the parameters in the address, as juce::URL::createInputStream would make it, but
    // kept in reach of the destructor.
    juce::WebInputStream stream(juce::URL(config.url), false);
    stream.withExtraHeaders(TAMBORO_UPDATE_HEADER)
        .withConnectionTimeout(connectionTimeoutMs)
        .withNumRedirectsToFollow(maxRedirects);

    {
        const juce::ScopedLock sl(requestLock);

        if (threadShouldExit()) return {};

        request = &stream;
    }

    juce::String body;

    if (stream.connect(nullptr) && !stream.isError() && stream.getStatusCode() == 200 && !threadShouldExit()) {
        juce::MemoryBlock data;
        stream.readIntoMemoryBlock(data, maxReplyLength);
        body = juce::String::fromUTF8(static_cast<const char*>(data.getData()), static_cast<int>(data.getSize()));
    }

    const juce::ScopedLock sl(requestLock);
    request = nullptr;
    return body;
}

}  // namespace quorvane
