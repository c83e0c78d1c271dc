// The pattern written as a standard MIDI file. The note ticks (the rounding
// of swung steps, the 1e-9 guards of the bar count and of the last step) are
// fixed to the bit, so a pattern always exports to the same bytes; keep the
// arithmetic as it is.
#include "exchange/MidiPatternFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "processor/StepSequencer.h"

namespace {

constexpr int kTicksPerQuarter = 96;
constexpr int kTicksPerBar = 4 * kTicksPerQuarter;  // bars of 4/4
constexpr int kMaxBars = 16;
constexpr int kMaxCycle = 64;  // steps a lane can hold
constexpr int kNoteTicks = 6;  // drum hits are written as short fixed gates
constexpr int kDrumChannel = 10;
constexpr int kAccentBoost = 17;
constexpr int kTrackNameEvent = 3;
constexpr uint8_t kAccented = 2;
constexpr double kGuard = 1e-9;

// Steps the lane plays before it repeats; a lane without a usable cycle or step length plays nothing.
int cycleLength(const PatternSnapshotLane& lane) {
    if (!std::isfinite(lane.stepBeats) || lane.stepBeats <= 0.0) return 0;
    return std::max(0, std::min(lane.length, kMaxCycle));
}

// 0 off, 1 on, 2 accented; a step without a velocity counts as off.
uint8_t stepAt(const PatternSnapshotLane& lane, int index) {
    const auto i = static_cast<size_t>(index);
    return i < lane.steps.size() && i < lane.velocities.size() ? lane.steps[i] : 0;
}

bool hasSteps(const PatternSnapshotLane& lane) {
    for (int k = 0; k < cycleLength(lane); ++k)
        if (stepAt(lane, k) != 0) return true;
    return false;
}

// The file spans the longest lane that plays anything, in whole bars.
int barCount(const PatternSnapshot& snapshot) {
    double longestBeats = 0.0;
    for (const auto& lane : snapshot.lanes)
        if (hasSteps(lane)) longestBeats = std::max(longestBeats, lane.length * lane.stepBeats);
    const double bars = std::ceil(longestBeats / 4.0 - kGuard);
    return static_cast<int>(std::clamp(bars, 1.0, static_cast<double>(kMaxBars)));
}

// The tempo event holds three bytes, so tempos below about 3.58 BPM are
// written as the slowest tempo a file can hold.
int microsecondsPerQuarter(double bpm) {
    const double tempo = bpm > 1.0 ? std::min(bpm, 1000.0) : 1.0;
    return static_cast<int>(std::min(std::llround(60000000.0 / tempo), 0xffffffLL));
}

// Accents play 17 louder; every velocity stays inside 1..127.
int noteVelocity(uint8_t step, uint8_t stored) {
    return std::clamp(stored + (step == kAccented ? kAccentBoost : 0), 1, 127);
}

// Appends the lane's notes, its cycle repeated from the start of the file up
// to endTick. Odd steps, counted from the start of the file, come late by the
// swing offset, so a lane of odd length swings different steps on each pass.
void addLaneNotes(std::vector<juce::MidiMessage>& events, const PatternSnapshotLane& lane, int note, double swing,
                  int endTick) {
    const int cycle = cycleLength(lane);
    if (cycle == 0 || note < 0 || note > 127) return;
    const double stepTicks = lane.stepBeats * kTicksPerQuarter;
    const double swingTicks = lane.swing ? (swing * 2.0 - 1.0) * stepTicks : 0.0;
    for (int k = 0; k * stepTicks < endTick - kGuard; ++k) {
        const int index = k % cycle;
        const uint8_t step = stepAt(lane, index);
        if (step == 0) continue;
        const double start = k * stepTicks + (k % 2 == 1 ? swingTicks : 0.0);
        const auto tick = static_cast<int>(std::lround(start));
        if (tick >= endTick) continue;
        const auto velocity = static_cast<juce::uint8>(noteVelocity(step, lane.velocities[index]));
        events.push_back(juce::MidiMessage::noteOn(kDrumChannel, note, velocity).withTimeStamp(tick));
        events.push_back(juce::MidiMessage::noteOff(kDrumChannel, note, juce::uint8{0})
                             .withTimeStamp(std::min(tick + kNoteTicks, endTick)));
    }
}

}  // namespace

juce::MemoryBlock patternToMidi(const PatternSnapshot& snapshot, std::function<int(int)> noteForLane) {
    const int endTick = barCount(snapshot) * kTicksPerBar;

    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent(juce::MidiMessage::textMetaEvent(kTrackNameEvent, "Tamboro"));
    tempoTrack.addEvent(juce::MidiMessage::tempoMetaEvent(microsecondsPerQuarter(snapshot.bpm)));
    tempoTrack.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4));
    tempoTrack.addEvent(juce::MidiMessage::endOfTrack(), endTick);

    // Lane by lane, each note-on before its note-off; the stable sort keeps that
    // order among events on the same tick.
    std::vector<juce::MidiMessage> notes;
    for (size_t i = 0; i < snapshot.lanes.size(); ++i)
        addLaneNotes(notes, snapshot.lanes[i], noteForLane(static_cast<int>(i)), snapshot.swing, endTick);
    std::stable_sort(notes.begin(), notes.end(), [](const juce::MidiMessage& a, const juce::MidiMessage& b) {
        return a.getTimeStamp() < b.getTimeStamp();
    });

    juce::MidiMessageSequence noteTrack;
    noteTrack.addEvent(juce::MidiMessage::textMetaEvent(kTrackNameEvent, "Tamboro drums"));
    for (const auto& message : notes) noteTrack.addEvent(message);
    noteTrack.addEvent(juce::MidiMessage::endOfTrack(), endTick);

    juce::MidiFile file;
    file.setTicksPerQuarterNote(kTicksPerQuarter);
    file.addTrack(tempoTrack);
    file.addTrack(noteTrack);
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream(bytes, false);
        file.writeTo(stream, 1);
    }
    return bytes;
}

namespace {

constexpr int kSmallestFile = 14;  // the header chunk alone
constexpr uint8_t kPlainHit = 1;
constexpr int kAccentVelocity = 111;  // this loud or louder reads as an accent
constexpr int kStepsPerBar = 16;

// JUCE's reader reorders the events of each tick with a search that takes time in proportion
// to the square of their number, so a hostile file of a million events on one tick would stall
// the message thread for hours. Real files hold a few dozen events a tick.
constexpr double kMaxReorderCost = 67108864.0;  // sum over ticks of (events on the tick)^2

uint32_t readBigEndian(const uint8_t*& data, size_t& remaining, size_t bytes, bool& ok) {
    if (remaining < bytes) {
        ok = false;
        return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = (value << 8) | data[i];
    data += bytes;
    remaining -= bytes;
    return value;
}

// The cost of one track's reordering, splitting the track into events exactly as JUCE's
// reader does (its own message parser, running status, end at the first unreadable event).
double trackReorderCost(const uint8_t* data, int size) {
    double cost = 0.0, group = 0.0;
    uint8_t lastStatus = 0;
    while (size > 0) {
        const auto delay = juce::MidiMessage::readVariableLengthValue(data, size);
        if (!delay.isValid()) break;
        data += delay.bytesUsed;
        size -= delay.bytesUsed;
        if (size <= 0) break;
        int used = 0;
        const juce::MidiMessage message(data, size, used, lastStatus, 0.0);
        if (used <= 0) break;
        data += used;
        size -= used;
        if (delay.value != 0) {
            cost += group * group;
            group = 0.0;
        }
        group += 1.0;
        if ((message.getRawData()[0] & 0xf0) != 0xf0) lastStatus = message.getRawData()[0];
    }
    return cost + group * group;
}

// Walks the header and the track chunks the way JUCE's reader does and adds up the cost of
// its reordering; structural faults are left for the reader itself to refuse.
bool withinReaderLimits(const juce::MemoryBlock& bytes) {
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    size_t remaining = bytes.getSize();
    bool ok = true;
    uint32_t chunk = readBigEndian(data, remaining, 4, ok);
    if (ok && chunk != 0x4d546864) {  // "MThd", possibly inside a RIFF wrapper
        if (chunk != 0x52494646) return true;
        bool found = false;
        for (int i = 0; i < 8 && ok && !found; ++i) found = readBigEndian(data, remaining, 4, ok) == 0x4d546864;
        if (!found) return true;
    }
    const uint32_t headerBytes = readBigEndian(data, remaining, 4, ok);
    if (!ok || headerBytes > remaining) return true;
    readBigEndian(data, remaining, 2, ok);  // file type
    const auto tracks = static_cast<int16_t>(readBigEndian(data, remaining, 2, ok));
    readBigEndian(data, remaining, 2, ok);  // time format
    double cost = 0.0;
    for (int track = 0; ok && track < tracks; ++track) {
        const uint32_t type = readBigEndian(data, remaining, 4, ok);
        const uint32_t length = readBigEndian(data, remaining, 4, ok);
        if (!ok || length > remaining) break;
        if (type == 0x4d54726b) {  // "MTrk"
            cost += trackReorderCost(data, static_cast<int>(length));
            if (cost > kMaxReorderCost) return false;
        }
        data += length;
        remaining -= length;
    }
    return true;
}

// Beats per minute of a tempo event; 0 for one too short to hold its three bytes.
double tempoOf(const juce::MidiMessage& message) {
    if (message.getMetaEventLength() < 3) return 0.0;
    const uint8_t* d = message.getMetaEventData();
    const double secondsPerQuarter = ((d[0] << 16) | (d[1] << 8) | d[2]) / 1000000.0;
    return secondsPerQuarter > 0.0 ? 60.0 / secondsPerQuarter : 0.0;
}

struct ImportedNote {
    double tick;
    int note, velocity;
};

MidiImportResult importFailure(const char* error) {
    MidiImportResult result;
    result.error = error;
    return result;
}

}  // namespace

MidiImportResult midiToPattern(const juce::MemoryBlock& bytes, int laneCount, int capacity, bool gmMap,
                               const std::function<int(int note, bool gm)>& laneForNote) {
    juce::MidiFile file;
    if (bytes.getSize() < kSmallestFile || !withinReaderLimits(bytes)) return importFailure("Not a MIDI file");
    {
        juce::MemoryInputStream stream(bytes, false);
        if (!file.readFrom(stream, false)) return importFailure("Not a MIDI file");
    }
    const int ticksPerQuarter = file.getTimeFormat();
    if (ticksPerQuarter <= 0) return importFailure("MIDI timing not in beats");

    // Every note-on, tracks in file order; the latest end of track; the earliest tempo.
    std::vector<ImportedNote> notes;
    double endTick = 0.0, tempoTick = 0.0, tempo = 0.0;
    bool haveTempo = false;
    for (int t = 0; t < file.getNumTracks(); ++t) {
        for (const auto* holder : *file.getTrack(t)) {
            const auto& message = holder->message;
            const double tick = message.getTimeStamp();
            if (message.isNoteOn()) {
                notes.push_back({tick, message.getNoteNumber(), message.getVelocity()});
            } else if (message.isEndOfTrackMetaEvent()) {
                endTick = std::max(endTick, tick);
            } else if (message.isTempoMetaEvent() && (!haveTempo || tick < tempoTick)) {
                haveTempo = true;
                tempoTick = tick;
                tempo = tempoOf(message);
            }
        }
    }

    // The map that places more notes wins; a tie keeps the current one.
    int plainHits = 0, gmHits = 0;
    for (const auto& n : notes) {
        plainHits += laneForNote(n.note, false) >= 0 ? 1 : 0;
        gmHits += laneForNote(n.note, true) >= 0 ? 1 : 0;
    }
    const bool gm = plainHits == gmHits ? gmMap : gmHits > plainHits;
    if ((gm ? gmHits : plainHits) == 0) return importFailure("No Tamboro notes in the file");

    // The nearest sixteenth; a note exactly half-way goes to the earlier one.
    const double stepTicks = ticksPerQuarter / 4.0;
    const auto stepOf = [stepTicks](double tick) { return std::ceil(tick / stepTicks - 0.5); };

    double lastStep = 0.0;
    for (const auto& n : notes)
        if (laneForNote(n.note, gm) >= 0) lastStep = std::max(lastStep, stepOf(n.tick));
    const double barsFromHits = std::floor((lastStep + kStepsPerBar) / kStepsPerBar);
    const double barsFromEnd = std::floor((endTick + stepTicks / 2.0) / (kStepsPerBar * stepTicks));
    const int maxBars = std::max(1, capacity / kStepsPerBar);
    const int bars =
        static_cast<int>(std::clamp(std::max(barsFromHits, barsFromEnd), 1.0, static_cast<double>(maxBars)));

    MidiImportResult result;
    result.length = std::min(bars * kStepsPerBar, std::max(0, capacity));
    result.tempo = tempo;
    result.gmMap = gm;
    const auto lanes = static_cast<size_t>(std::max(0, laneCount));
    const auto steps = static_cast<size_t>(std::max(0, capacity));
    result.steps.assign(lanes, std::vector<uint8_t>(steps, 0));
    result.velocities.assign(lanes, std::vector<uint8_t>(steps, kDefaultVelocity));

    // On one step an accent beats a plain hit, the louder of two of a kind wins and the first
    // of two equal ones stays.
    for (const auto& n : notes) {
        const int lane = laneForNote(n.note, gm);
        const double step = stepOf(n.tick);
        if (lane < 0 || lane >= laneCount || step < 0.0 || step >= result.length) continue;
        const bool accent = n.velocity >= kAccentVelocity;
        const auto stored = static_cast<uint8_t>(std::clamp(accent ? n.velocity - kAccentBoost : n.velocity, 1, 127));
        uint8_t& current = result.steps[static_cast<size_t>(lane)][static_cast<size_t>(step)];
        uint8_t& velocity = result.velocities[static_cast<size_t>(lane)][static_cast<size_t>(step)];
        const bool keep = current == kAccented && !accent;
        if (!keep && (current == 0 || (accent && current != kAccented) || stored > velocity)) velocity = stored;
        current = std::max(current, accent ? kAccented : kPlainHit);
        ++result.noteCount;
    }
    return result;
}
