// libFuzzer target: kit file bytes through the same path as a library load or a kit import.
#include "exchange/FileHelpers.h"
#include "exchange/KitFiles.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto kit = kitfiles::parseJson(filehelpers::textFromBytes(juce::MemoryBlock(data, size)));

    if (kit.error.isNotEmpty() && (kit.name.isNotEmpty() || !kit.values.empty())) std::abort();

    for (const auto& entry : kit.values)
        if (entry.id.isEmpty() || !std::isfinite(entry.value)) std::abort();

    return 0;
}
