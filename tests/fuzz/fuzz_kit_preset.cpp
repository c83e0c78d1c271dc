// libFuzzer target: preset file bytes read as a kit, as a kit import of a preset does.
#include "exchange/FileHelpers.h"
#include "exchange/KitFiles.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto kit = kitfiles::parsePreset(filehelpers::textFromBytes(juce::MemoryBlock(data, size)));

    if (kit.name.isNotEmpty() || kit.error.isEmpty() == kit.values.empty()) std::abort();

    for (const auto& entry : kit.values)
        if (entry.id.isEmpty() || !std::isfinite(entry.value)) std::abort();

    return 0;
}
