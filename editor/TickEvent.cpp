#include "editor/TickEvent.h"

#include "exchange/UpdateCheck.h"
#include "processor/TamboroProcessor.h"

namespace {
// Quiet time after the last change during which every tick is still sent, and how sparse
// the ticks are after it.
constexpr juce::uint32 quietAfterMs = 1000;
constexpr int idleSendInterval = 15;
// A tick that would change only what the page draws at most 30 times a second (the meter's peak)
// or nothing it draws (the tick counter) waits until this long after the last tick sent; the peak
// goes on collecting the largest level meanwhile.
constexpr juce::uint32 meterOnlyIntervalMs = 25;
}  // namespace

TickCaches::TickCaches(size_t numParameters) : parameterValues(numParameters, -1.0f) {}

void TickCaches::invalidateForNewPage() {
    std::fill(parameterValues.begin(), parameterValues.end(), -1.0f);
    updateCounter = -1;
}

bool buildTick(TamboroProcessor& processor, TickCaches& caches, juce::uint32 nowMs, juce::var& payload) {
    auto& sequencer = processor.sequencer;

    std::vector<int> positions(kNumLanes);
    juce::Array<juce::var> pos;
    pos.ensureStorageAllocated(kNumLanes);

    for (int lane = 0; lane < kNumLanes; ++lane) {
        positions[(size_t)lane] = sequencer.lanePositions[lane].load(std::memory_order_relaxed);
        pos.add(positions[(size_t)lane]);
    }

    // Changed parameters; a NaN on either side counts as a change.
    auto* params = new juce::DynamicObject();
    const auto& list = processor.getParameters();

    if (caches.parameterValues.size() < (size_t)list.size()) caches.parameterValues.resize((size_t)list.size(), -1.0f);

    for (int i = 0; i < list.size(); ++i) {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(list.getUnchecked(i));

        if (ranged == nullptr) continue;

        const float value = ranged->getValue();
        auto& cached = caches.parameterValues[(size_t)i];

        if (!(value == cached)) {
            params->setProperty(ranged->getParameterID(), value);
            cached = value;
        }
    }

    const bool playing = sequencer.runningFlag.load(std::memory_order_relaxed);
    const int fill = sequencer.fillState.load(std::memory_order_relaxed);
    const int fpos =
        playing && fill == 2 ? sequencer.lanePositions[StepSequencer::kBarClock].load(std::memory_order_relaxed) : -1;
    const double hostBpm = processor.hostBpm.load(std::memory_order_relaxed);
    const bool host = sequencer.hostPositionFlag.load(std::memory_order_relaxed) && hostBpm > 0.0;
    double bpm = hostBpm;

    if (!(hostBpm > 0.0)) {
        const std::lock_guard<std::mutex> lock(sequencer.editMutex);
        bpm = sequencer.editPattern.bpm;
    }

    const juce::int64 tick = sequencer.currentTick.load(std::memory_order_relaxed);
    const bool paramsChanged = !params->getProperties().isEmpty();

    auto* object = new juce::DynamicObject();
    payload = juce::var(object);
    object->setProperty("pos", pos);
    object->setProperty("playing", playing);
    object->setProperty("fill", fill);
    object->setProperty("fpos", fpos);
    object->setProperty("host", host);
    object->setProperty("bpm", bpm);

    juce::var kitNews, updateNews;
    const auto kit = processor.getKitInfo();

    if (kit.source != caches.kitSource || kit.name != caches.kitName || kit.edited != caches.kitEdited) {
        caches.kitSource = kit.source;
        caches.kitName = kit.name;
        caches.kitEdited = kit.edited;

        auto* kitObject = new juce::DynamicObject();
        kitObject->setProperty("src", kit.source);
        kitObject->setProperty("name", kit.name);
        kitObject->setProperty("edited", kit.edited);
        kitNews = juce::var(kitObject);
    }

    if (const auto& checker = processor.updateCheck) {
        const int counter = checker->changeCount.load();

        if (counter != caches.updateCounter) {
            caches.updateCounter = counter;
            updateNews = checker->getLatest().version;
        }
    }

    // Positions, hits, values, transport and news go out in the tick that sees them; a tick
    // without any of them soon after the last one sent waits, keeping the peak and the hits.
    const bool kitChanged = !kitNews.isVoid(), updateChanged = !updateNews.isVoid();
    const bool drawsMore = paramsChanged || kitChanged || updateChanged || playing != caches.playing ||
                           positions != caches.positions || bpm != caches.tempo || fill != caches.fillState ||
                           fpos != caches.fillPosition || host != caches.host ||
                           processor.hitMask.load(std::memory_order_relaxed) != 0;

    if (!drawsMore && caches.sentMs.has_value() && (juce::uint32)(nowMs - *caches.sentMs) < meterOnlyIntervalMs &&
        (processor.peakLevel.load(std::memory_order_relaxed) > 0.0f || tick != caches.tick || playing)) {
        caches.lastChangeMs = nowMs;
        caches.idleTicks = 0;
        return false;
    }

    const float peak = processor.peakLevel.exchange(0.0f);
    const int hits = processor.hitMask.exchange(0);
    object->setProperty("peak", peak);
    object->setProperty("tick", tick);
    object->setProperty("hits", hits);
    object->setProperty("params", juce::var(params));

    if (kitChanged) object->setProperty("kit", kitNews);

    if (updateChanged) object->setProperty("upd", updateNews);

    const bool quiet = !(peak > 0.0f) && !paramsChanged && playing == caches.playing && positions == caches.positions &&
                       bpm == caches.tempo && hits == 0 && tick == caches.tick && fill == caches.fillState &&
                       fpos < 0 && !playing && !kitChanged && !updateChanged;

    if (!quiet) caches.lastChangeMs = nowMs;

    caches.playing = playing;
    caches.positions = std::move(positions);
    caches.fillState = fill;
    caches.fillPosition = fpos;
    caches.host = host;
    caches.tempo = bpm;
    caches.tick = tick;

    bool send = true;

    if (!quiet) caches.idleTicks = 0;
    else if ((juce::uint32)(nowMs - caches.lastChangeMs) > quietAfterMs)
        send = ++caches.idleTicks % idleSendInterval == 0;

    if (send) caches.sentMs = nowMs;

    return send;
}
