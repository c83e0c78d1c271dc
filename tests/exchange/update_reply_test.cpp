// Version order, download-link safety and the endpoint's reply format.

#include "exchange/UpdateCheck.h"

#include <gtest/gtest.h>

namespace {
const juce::String prefix{TAMBORO_UPDATE_LINK_PREFIX};
const juce::String goodLink = prefix + "download/tamboro-1.4.8-setup.exe";

// {"Tamboro": {version member: version, link member: link}}; a void value leaves its member out.
juce::String replyText(const juce::var& version, const juce::var& link) {
    // Void and empty differ: {} leaves the member out, while "" stores an empty text, so the rows
    // for a missing and for an empty version test separate cases.
    auto product = std::make_unique<juce::DynamicObject>();

    if (!version.isVoid()) product->setProperty(TAMBORO_UPDATE_VERSION_KEY, version);

    if (!link.isVoid()) product->setProperty(TAMBORO_UPDATE_LINK_KEY, link);

    auto reply = std::make_unique<juce::DynamicObject>();
    reply->setProperty("Other", "ignored");
    // DynamicObject is reference-counted, so release() hands it to the var, which then keeps it
    // alive; leaving it in the unique_ptr as well would delete it twice.
    reply->setProperty("Tamboro", product.release());
    return juce::JSON::toString(reply.release(), true);
}

// A good reply padded with blanks after the object to the given length.
juce::String paddedReply(int length) {
    // The blanks leave the JSON valid, so only the length can decide whether the reply is
    // accepted. The length must not be below that of the text itself.
    const auto text = replyText("1.4.8", goodLink);
    return text + juce::String::repeatedString(" ", length - text.length());
}
}  // namespace

TEST(CompareVersions, OrdersByNumericComponents) {
    struct Row {
        const char* a;
        const char* b;
        int expected;
    };
    // Components compare as numbers: 10 is greater than 7 in the first row, although "1.4.10"
    // sorts before "1.4.7" as text. Missing components count as 0, which makes "1.4" equal to
    // "1.4.0".
    const Row rows[]{
        {"1.4.10", "1.4.7", 1},   {"1.5", "1.4.7", 1},  {"1.4.7.0", "1.4.7", 0},
        {" 1.4.8\t", "1.4.7", 1}, {"2", "1.9.9", 1},    {"1.4", "1.4.0", 0},
        {"1.4.6", "1.4.7", -1},   {"1..7", "1.0.7", 0},  // an empty component reads as 0
        {"1.5b", "1.5", 0},                              // only the leading digits count
        {"", "0.0", 0},           {"10.0", "9.99", 1},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(juce::String(row.a) + " vs " + row.b);
        EXPECT_EQ(quorvane::compareVersions(row.a, row.b), row.expected);
        // Swapping the sides must flip the sign and keep 0, so each row also covers the opposite
        // order.
        EXPECT_EQ(quorvane::compareVersions(row.b, row.a), -row.expected);
    }
}

TEST(DownloadLink, OnlyPrefixedShortLinksWithoutUnsafeCharactersPass) {
    struct Row {
        juce::String link;
        bool expected;
    };
    // The fill brings the whole link, prefix included, to 511 characters, which pass, or 512,
    // which do not. The prefix alone is enough, but its case and scheme must match exactly.
    const std::vector<Row> rows{
        {goodLink, true},
        {prefix, true},
        {prefix + juce::String::repeatedString("a", 511 - prefix.length()), true},
        {prefix + juce::String::repeatedString("a", 512 - prefix.length()), false},
        {prefix.toUpperCase() + "download", false},
        {"http://" + prefix.fromFirstOccurrenceOf("://", false, false) + "download", false},
        {"https://elsewhere.example/download", false},
        {"javascript:alert(1)", false},
        {{}, false},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        EXPECT_EQ(quorvane::isValidDownloadLink(row.link), row.expected);
    }

    // The character is followed by an x so that it stands inside the link, where trimming the ends
    // could not remove it.
    for (auto unsafe : juce::String(" \t\r\n\"'<>\\")) {
        SCOPED_TRACE("character " + juce::String((int)unsafe));
        EXPECT_FALSE(quorvane::isValidDownloadLink(goodLink + juce::String::charToString(unsafe) + "x"));
    }
}

TEST(UpdateReply, YieldsBothTextsOnlyWhenBothAreValid) {
    struct Row {
        const char* name;
        juce::String text;
        juce::String version;
        juce::String link;
    };
    // One bad member empties both results, so a version never comes without its link. The limits
    // are tested on both sides: "1.4." and 28 zeros make 32 characters and pass, 29 zeros make 33
    // and fail; a reply of 65536 characters passes and one more fails. Blanks around a text are
    // trimmed, but one inside the link rejects it.
    const std::vector<Row> rows{
        {"good", replyText("1.4.8", goodLink), "1.4.8", goodLink},
        {"trimmed", replyText(" 1.4.8\n", "\t" + goodLink + " "), "1.4.8", goodLink},
        {"32-character version", replyText("1.4." + juce::String::repeatedString("0", 28), goodLink),
         "1.4." + juce::String::repeatedString("0", 28), goodLink},
        {"65536 characters", paddedReply(65536), "1.4.8", goodLink},
        {"not JSON", "{\"Tamboro\": {\"version\": ", {}, {}},
        {"array", "[1, 2]", {}, {}},
        {"text", "\"1.4.8\"", {}, {}},
        {"empty", {}, {}, {}},
        {"no product member", "{\"Other\": {}}", {}, {}},
        {"product not object", "{\"Tamboro\": \"1.4.8\"}", {}, {}},
        {"no version", replyText({}, goodLink), {}, {}},
        {"no link", replyText("1.4.8", {}), {}, {}},
        {"empty version", replyText("", goodLink), {}, {}},
        {"blank version", replyText("  ", goodLink), {}, {}},
        {"letter in version", replyText("1.5b", goodLink), {}, {}},
        {"33-character version", replyText("1.4." + juce::String::repeatedString("0", 29), goodLink), {}, {}},
        {"link without prefix", replyText("1.4.8", "https://elsewhere.example/tamboro.exe"), {}, {}},
        {"link with a blank", replyText("1.4.8", goodLink + " x"), {}, {}},
        {"512-character link",
         replyText("1.4.8", prefix + juce::String::repeatedString("a", 512 - prefix.length())),
         {},
         {}},
        {"65537 characters", paddedReply(65537), {}, {}},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The second argument names the member that holds the product, so the "Other" member that
        // replyText adds must have no effect.
        const auto info = quorvane::parseUpdateReply(row.text, "Tamboro");
        EXPECT_EQ(info.version, row.version);
        EXPECT_EQ(info.link, row.link);
    }
}
