#include "editor/RhythmLanes.h"

#include "editor/StateObject.h"
#include "processor/TamboroProcessor.h"
#include "engine/engine.h"
#include "engine/rhythms.h"

#include <cstdio>
#include <numeric>

namespace {
// Step sizes in half-ticks (24 a beat) with the sequencer rate that plays them.
struct Grid {
    int halfTicks;
    int rate;
};

constexpr Grid sixteenth{6, 3}, eighthTriplet{8, 2}, sixteenthTriplet{4, 4};
constexpr Grid thirtySecond{3, 5}, eighth{12, 1};

// Grids that must hold every event exactly, in order of preference; then the grids an
// inexact lane is rounded to, finest first.
constexpr Grid exactGrids[] = {sixteenth, eighthTriplet, sixteenthTriplet};
constexpr Grid fallbackGrids[] = {thirtySecond, sixteenthTriplet, sixteenth, eighthTriplet, eighth};

constexpr uint8_t plainVelocity = 88, accentVelocity = 110;

bool fits(const Grid& grid, int loopHalfTicks) {
    return loopHalfTicks % grid.halfTicks == 0 && loopHalfTicks / grid.halfTicks <= kMaxSteps;
}

int patternLength(int style, int variation) {
    const auto& row = RhythmStyleTable[style];
    return RhythmPatternTable[variation != 0 ? row.pattern_b : row.pattern_a].length;
}

void selectOnEngine(DrumEngine* engine, const char* name, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    engine_set_param(engine, name, text);
}
}  // namespace

RhythmLanes rhythmToLanes(DrumEngine* engine, int style, int secondStyle, int variation) {
    RhythmLanes lanes;

    if (engine == nullptr) return lanes;

    style = style >= 0 && style < kRhythmStyleCount ? style : 0;
    secondStyle = secondStyle >= 0 && secondStyle <= kRhythmStyleCount ? secondStyle : 0;
    variation = variation != 0 ? 1 : 0;

    selectOnEngine(engine, "rhy_style", style);
    selectOnEngine(engine, "rhy_style2", secondStyle);
    selectOnEngine(engine, "rhy_ab", variation);

    const int first = patternLength(style, variation);
    const int second = secondStyle != 0 ? patternLength(secondStyle - 1, variation) : first;
    lanes.ticks = first / std::gcd(first, second) * second;

    uint32_t masks[kRhythmCycleSteps];
    bool accented[kRhythmCycleSteps];

    for (int i = 0; i < lanes.ticks; ++i) {
        int32_t accent = 0;
        masks[i] = engine_rhythm_step(engine, i, &accent);
        accented[i] = accent != 0;
    }

    const int loop = 2 * lanes.ticks;

    for (int v = 0; v < kNumLanes; ++v) {
        const uint32_t bit = 1u << v;
        std::fill(std::begin(lanes.velocities[v]), std::end(lanes.velocities[v]), kDefaultVelocity);

        bool plays = false;

        for (int i = 0; i < lanes.ticks; ++i) plays = plays || (masks[i] & bit) != 0;

        Grid grid = sixteenth;

        if (plays) {
            bool exact = false;

            for (const auto& candidate : exactGrids) {
                if (!fits(candidate, loop)) continue;

                bool holdsAll = true;

                for (int i = 0; i < lanes.ticks && holdsAll; ++i)
                    holdsAll = (masks[i] & bit) == 0 || (2 * i) % candidate.halfTicks == 0;

                if (holdsAll) {
                    grid = candidate;
                    exact = true;
                    break;
                }
            }

            if (!exact) {
                lanes.inexact |= (int32_t)bit;
                grid = sixteenth;

                for (const auto& candidate : fallbackGrids) {
                    if (fits(candidate, loop)) {
                        grid = candidate;
                        break;
                    }
                }
            }
        }

        const int length = loop / grid.halfTicks;
        lanes.lengths[v] = length;
        lanes.rates[v] = grid.rate;

        // Each event goes to the nearest step, a half step to the later one; the loop's last
        // half step wraps to step 0.
        for (int i = 0; i < lanes.ticks; ++i) {
            if ((masks[i] & bit) == 0) continue;

            const int k = ((2 * i + grid.halfTicks / 2) / grid.halfTicks) % length;
            const uint64_t stepBit = uint64_t{1} << k;
            lanes.steps[v] |= stepBit;

            if (accented[i]) lanes.accents[v] |= stepBit;

            lanes.velocities[v][k] = (lanes.accents[v] & stepBit) != 0 ? accentVelocity : plainVelocity;
        }
    }

    return lanes;
}

juce::var rhythmLanesReply(DrumEngine* engine, const juce::Array<juce::var>& args) {
    if (args.size() < 3 || engine == nullptr) return {};

    const auto lanes = rhythmToLanes(engine, (int)args[0], (int)args[1], (int)args[2]);
    juce::Array<juce::var> text;

    for (int v = 0; v < kNumLanes; ++v) {
        char steps[kMaxSteps + 1];

        for (int k = 0; k < kMaxSteps; ++k) {
            const uint64_t stepBit = uint64_t{1} << k;
            steps[k] = (lanes.accents[v] & stepBit) != 0 ? '2' : (lanes.steps[v] & stepBit) != 0 ? '1' : '0';
        }

        steps[kMaxSteps] = 0;
        text.add(juce::String(steps));
    }

    const auto arrays = laneArrays(lanes.lengths, lanes.rates, lanes.velocities);
    auto* reply = new juce::DynamicObject();
    reply->setProperty("lanes", text);
    reply->setProperty("length", arrays.lengths);
    reply->setProperty("rate", arrays.rates);
    reply->setProperty("vels", arrays.velocities);
    reply->setProperty("inexact", lanes.inexact);
    reply->setProperty("ticks", lanes.ticks);
    return reply;
}
