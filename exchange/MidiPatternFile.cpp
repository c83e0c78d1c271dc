// The pattern written as a standard MIDI file. The note ticks (the rounding
// of swung steps, the 1e-9 guards of the bar count and of the last step) are
// fixed to the bit, so a pattern always exports to the same bytes; keep the
// arithmetic as it is.
#include "exchange/MidiPatternFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kTicksPerQuarter = 96;
constexpr int kTicksPerBar = 4 * kTicksPerQuarter;  // bars of 4/4
constexpr int kMaxBars = 16;
constexpr int kMaxCycle = 64;                       // steps a lane can hold
constexpr int kNoteTicks = 6;                       // drum hits are written as short fixed gates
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
void addLaneNotes(std::vector<juce::MidiMessage>& events, const PatternSnapshotLane& lane, int note,
                  double swing, int endTick) {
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
