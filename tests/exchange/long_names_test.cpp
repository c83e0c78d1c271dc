// Kit names of any length are made safe in one walk: the stem is built once, however long the
// name, and what it keeps is the same as for a short name.
#include "exchange/KitFiles.h"

#include <gtest/gtest.h>

#include "../support/counting_allocator.h"

namespace {
const auto mebibyte = 1024 * 1024;

juce::String repeated(const char* text, int times) { return juce::String::repeatedString(text, times); }

TEST(LongKitNames, AreCutToTheSameStemAsShortOnes) {
    const std::pair<juce::String, juce::String> cases[] = {
        {repeated("a", mebibyte), repeated("a", 40)},
        {repeated(" ", mebibyte) + "Kit" + repeated("\t", mebibyte), "Kit"},
        {repeated(". ", mebibyte) + "Kit", "Kit"},
        {repeated(".", mebibyte), ""},
        {"Kit" + repeated(" ", mebibyte) + "x", "Kit"},
        {repeated("ab:", mebibyte), repeated("ab-", 13) + "a"},
        {repeated("x", 39) + "  " + repeated("y", mebibyte), repeated("x", 39)},
        {juce::String::fromUTF8("Caf\xc3\xa9 ") + repeated("\xe3\x83\x89", mebibyte),
         juce::String::fromUTF8("Caf\xc3\xa9 ") + repeated("\xe3\x83\x89", 35)},
    };

    for (const auto& [name, stem] : cases) EXPECT_EQ(kitfiles::sanitizeName(name), stem) << name.substring(0, 60);
}

TEST(LongKitNames, CostTheSameFewAllocationsAsAShortOne) {
    if (!TAMBORO_COUNTS_MALLOC) GTEST_SKIP() << "the sanitizers count only operator new";

    // The first cut of a thread loads the Unicode character-break rules, once.
    ASSERT_EQ(kitfiles::sanitizeName(repeated("Kit ", 11)).length(), 39);

    for (const auto& name : {repeated("Kit ", 10), repeated("Kit ", mebibyte), repeated("\t", mebibyte) + "Kit"}) {
        allocation_counter::allocations = 0;
        allocation_counter::counting = true;
        const auto stem = kitfiles::sanitizeName(name);
        allocation_counter::counting = false;
        EXPECT_LE(allocation_counter::allocations.load(), 16) << name.length();
        EXPECT_LE(stem.length(), 40);
    }
}
}  // namespace
