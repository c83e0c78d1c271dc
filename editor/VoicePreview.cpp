#include "editor/VoicePreview.h"

#include "engine/engine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
constexpr int renderSamples = 88200;  // 2 s at the engine's 44,100 Hz
constexpr int pieceSamples = 256;
constexpr int triggerVelocity = 110;
constexpr float audibleFraction = 0.03f;   // of the peak
constexpr int64_t shortestSamples = 1323;  // 30 ms
constexpr double engineRate = 44100.0;
constexpr int minPoints = 2, maxPoints = 2000;

// The voice index as C's integer parsing reads the text before "|": leading blanks and a sign,
// digits up to the first other character, 0 when there are none.
long parseVoice(const juce::String& text) { return std::strtol(text.toRawUTF8(), nullptr, 10); }
}  // namespace

VoicePreview renderVoicePreview(DrumEngine* engine, const juce::String& request, int points) {
    VoicePreview result;
    const int bar = request.indexOfChar('|');
    const long voiceIndex = parseVoice(bar < 0 ? request : request.substring(0, bar));

    if (engine == nullptr || voiceIndex < 0 || voiceIndex >= kNumVoices || points < minPoints || points > maxPoints)
        return result;

    const int voice = (int)voiceIndex;
    engine_reset(engine);

    if (bar >= 0) {
        for (const auto& pair : juce::StringArray::fromTokens(request.substring(bar + 1), ",", {})) {
            const int equals = pair.indexOfChar('=');

            if (equals >= 0)
                engine_set_param(engine, pair.substring(0, equals).toRawUTF8(), pair.substring(equals + 1).toRawUTF8());
        }
    }

    // Full level whatever the pairs said, so the drawing shows the shape, not the mix.
    char levelName[32];
    std::snprintf(levelName, sizeof levelName, "%s_level", EngineVoiceIds[voice]);
    engine_set_param(engine, levelName, "127");
    engine_set_mute_mask(engine, 0);
    engine_trigger(engine, voice, triggerVelocity, 1.0f);

    // Only the voice's own signal counts; the mix and the effects play no part. Once the voice
    // has retired it stays silent, so the rest of the buffer keeps its zeros.
    std::vector<float> x((size_t)renderSamples, 0.0f);
    std::vector<float> mono((size_t)pieceSamples);
    std::vector<float> frames((size_t)pieceSamples * kNumVoices);
    const uint32_t voiceBit = 1u << voice;
    int rendered = 0;
    float peak = 0.0f;

    while (rendered < renderSamples && (engine->active_mask & voiceBit) != 0) {
        const int n = std::min(pieceSamples, renderSamples - rendered);
        engine_render_mono(engine, mono.data(), nullptr, frames.data(), 0, n);

        for (int k = 0; k < n; ++k) {
            const float v = frames[(size_t)(k * kNumVoices + voice)];
            x[(size_t)(rendered + k)] = v;
            peak = std::max(peak, std::abs(v));
        }

        rendered += n;
    }

    // The last sample above 3 % of the peak; nothing after the rendered part can be.
    int64_t last = 0;

    if (peak > 0.0f) {
        const float threshold = audibleFraction * peak;

        for (int64_t k = rendered - 1; k >= 0; --k) {
            if (std::abs(x[(size_t)k]) > threshold) {
                last = k;
                break;
            }
        }
    }

    const int64_t end = juce::jlimit<int64_t>(shortestSamples, renderSamples, last + last / 8);
    result.ms = (float)end * 1000.0f / (float)engineRate;
    result.y.assign((size_t)points * 2, 0.0f);

    if (peak > 0.0f) {
        for (int64_t p = 0; p < points; ++p) {
            const int64_t a = p * end / points;
            const int64_t b = std::max(a + 1, (p + 1) * end / points);
            float highest = -1.0f, lowest = 1.0f;

            for (int64_t k = a; k < b; ++k) {
                const float v = x[(size_t)k] / peak;
                highest = std::max(highest, v);
                lowest = std::min(lowest, v);
            }

            result.y[(size_t)(2 * p)] = highest;
            result.y[(size_t)(2 * p + 1)] = lowest;
        }
    }

    return result;
}

juce::var voiceWaveReply(DrumEngine* engine, const juce::Array<juce::var>& args) {
    if (args.size() < 2 || engine == nullptr) return {};

    const auto preview = renderVoicePreview(engine, args[0].toString(), (int)args[1]);
    juce::Array<juce::var> y;
    y.ensureStorageAllocated((int)preview.y.size());

    for (float v : preview.y) y.add(std::round(v * 1000.0f) / 1000.0f);

    auto* reply = new juce::DynamicObject();
    reply->setProperty("ms", (double)preview.ms);
    reply->setProperty("y", y);
    return reply;
}
