// The page served from the built-in resource, and the address it is loaded with.
#include "editor_fixture.h"

#include <TamboroPage.h>

#include <cstring>

namespace {
using namespace editor_test;

TEST(PageResource, ServesTheBuiltDocumentOnlyAsIndexHtml) {
    const juce::File built(TAMBORO_BUILT_PAGE);
    ASSERT_TRUE(built.existsAsFile());
    juce::MemoryBlock expected;
    built.loadFileAsData(expected);

    // The query is cut off and only the part after the last slash counts, so a nested path is
    // served too; an empty name stands for index.html.
    for (const char* path : {"/", "/index.html", "index.html", "/index.html?ui=%7B%7D", "", "?x", "/a/b/index.html"}) {
        const auto resource = TamboroEditor::serveResource(path);
        ASSERT_TRUE(resource.has_value()) << path;
        EXPECT_EQ(resource->mimeType, "text/html");
        // Equal sizes are asserted first, since memcmp would otherwise read past the end of a
        // shorter reply.
        ASSERT_EQ(resource->data.size(), expected.getSize()) << path;
        EXPECT_EQ(std::memcmp(resource->data.data(), expected.getData(), expected.getSize()), 0);
    }

    // The match is exact and case-sensitive, and in the last path the final part is "x", not
    // index.html.
    for (const char* path : {"/Index.html", "/app.js", "/index.htm", "index.html.gz", "../index.html/x"})
        EXPECT_FALSE(TamboroEditor::serveResource(path).has_value()) << path;
}

TEST(PageResource, TheStoredFormIsNeitherThePageNorPlainGzip) {
    int size = 0;
    const auto* stored = static_cast<const juce::uint8*>((const void*)TamboroPage::getNamedResource("webui_bin", size));
    ASSERT_NE(stored, nullptr);
    // The checks below read the first two bytes.
    ASSERT_GT(size, 2);
    // 0x1f 0x8b are the two bytes that open every gzip stream.
    EXPECT_FALSE(stored[0] == 0x1f && stored[1] == 0x8b);
    EXPECT_FALSE(juce::String::fromUTF8((const char*)stored, juce::jmin(size, 64)).contains("html"));
    EXPECT_TRUE(juce::String::fromUTF8((const char*)TamboroEditor::restorePage().getData(), 200)
                    .containsIgnoreCase("<!doctype html"));
}

class PageUrl : public EditorTest {};

TEST_F(PageUrl, CarriesTheEscapedUiObject) {
    // The second key holds a space and its value a colon, which must be escaped; the third is made
    // of characters that must pass through unchanged.
    editor->uiObject = objectFrom(R"json({"iface":"walnut","a b":"x:y","k_-.~()":1})json");
    const auto url = editor->getPageUrl();
    EXPECT_TRUE(url.startsWith(juce::WebBrowserComponent::getResourceProviderRoot() + "index.html?ui=")) << url;

    const auto query = url.fromFirstOccurrenceOf("?ui=", false, false);
    // The %20 after each colon and comma is the space that JUCE's single-line JSON puts there.
    EXPECT_TRUE(query.startsWith("%7B%22iface%22%3A%20%22walnut%22%2C%20")) << query;
    EXPECT_TRUE(query.contains("%22a%20b%22%3A%20%22x%3Ay%22")) << query;
    EXPECT_TRUE(query.endsWith("%22k_-.~()%22%3A%201%7D")) << query;
    // Unescaping and parsing must give back the same object; the two are compared as text because
    // juce::var compares objects by identity, not by contents.
    EXPECT_EQ(juce::JSON::toString(juce::JSON::parse(juce::URL::removeEscapeChars(query)), true),
              juce::JSON::toString(editor->uiObject, true));
}
}  // namespace
