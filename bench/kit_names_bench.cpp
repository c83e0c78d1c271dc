// What a long kit name costs the message thread: "saveAs" and "delete" from the page make the
// name safe before anything else (a save of a 40-character name writes its file; longer names
// are cut to the same 40), and a restored state looks its kit up by the stored name. Names of
// 40 characters, 1 MiB and 3 MiB; each should cost about one walk over the name.
#include <benchmark/benchmark.h>

#include "exchange/KitFiles.h"
#include "processor/TamboroProcessor.h"

namespace {

juce::String nameOfLength(int64_t length) {
    return juce::String::repeatedString("Kit ", static_cast<int>(length / 4)) +
           juce::String::repeatedString("k", static_cast<int>(length % 4));
}

// A processor whose kit library is a fresh temporary folder, removed afterwards.
struct Library {
    Library() {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("tamboro-kit-names-bench-" +
                                   juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
        processor.kitsFolder = folder.getFullPathName();
    }
    ~Library() { folder.deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File folder;
    TamboroProcessor processor;
};

void BM_SaveAsName(benchmark::State& state) {
    Library library;
    const auto name = nameOfLength(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(library.processor.saveKit(name));
}

void BM_DeleteName(benchmark::State& state) {
    Library library;
    const auto name = nameOfLength(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(library.processor.deleteKit(name));
}

// A saved session or project that names a user kit no longer in the library.
void BM_StateRestoreWithKitName(benchmark::State& state) {
    Library library;
    juce::MemoryBlock saved;
    library.processor.getStateInformation(saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    xml->setAttribute("kitSrc", "user");
    xml->setAttribute("kitName", nameOfLength(state.range(0)));
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);

    for (auto _ : state) library.processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    state.counters["name_chars"] = static_cast<double>(state.range(0));
}

constexpr int64_t kMiB = 1024 * 1024;

BENCHMARK(BM_SaveAsName)->Arg(40)->Arg(kMiB)->Arg(3 * kMiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeleteName)->Arg(40)->Arg(kMiB)->Arg(3 * kMiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StateRestoreWithKitName)->Arg(40)->Arg(kMiB)->Arg(3 * kMiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
