#include "processor/VoiceTable.h"

namespace {

struct GmInputNote {
    int note;
    int voice;
};

// General MIDI drum notes that play a voice, one voice a row; every other note plays nothing.
// clang-format off
constexpr GmInputNote kGmInputMap[] = {
    {35, kVoiceBd}, {36, kVoiceBd},
    {38, kVoiceSd},
    {37, kVoiceRs},
    {44, kVoiceHh}, {46, kVoiceHh},
    {49, kVoiceCy}, {51, kVoiceCy}, {52, kVoiceCy}, {55, kVoiceCy}, {57, kVoiceCy}, {59, kVoiceCy},
    {42, kVoiceMa}, {70, kVoiceMa},
    {40, kVoiceCl}, {75, kVoiceCl},
    {45, kVoiceHb}, {60, kVoiceHb},
    {43, kVoiceLb}, {61, kVoiceLb},
    {41, kVoiceLc}, {62, kVoiceLc}, {63, kVoiceLc}, {64, kVoiceLc},
    {56, kVoiceCb},
    {54, kVoiceTb},
    {48, kVoiceGu}, {73, kVoiceGu}, {74, kVoiceGu},
    {50, kVoiceMb}, {80, kVoiceMb}, {81, kVoiceMb},
};
// clang-format on

}  // namespace

int voiceForNote(int note, bool gm) {
    if (!gm) {
        // Note 38 gives voice 2, while note 35 gives -1 and fails the lower bound.
        const int voice = note - 36;
        return voice >= 0 && voice < kNumVoices ? voice : -1;
    }
    // No note is listed twice, so the order of the rows does not matter.
    for (const auto& entry : kGmInputMap)
        if (entry.note == note) return entry.voice;
    return -1;
}
