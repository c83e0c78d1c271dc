// The UI settings file: the stored object, the page's copy, the session option, and files that
// are not ours.
#include "editor_fixture.h"

namespace {
using namespace editor_test;

// Exercises the uisettings functions against a real file, which is deleted before and after each
// test so that none sees another's values. Most tests put an object in with save and read it back
// through load, the full stored object, or loadForPage, the version adapted for the page. Content
// that save would refuse goes in underneath it: writeRaw replaces the file's bytes, and
// storeUiText writes a valid properties file with arbitrary text under "ui".
class UiSettings : public ::testing::Test {
protected:
    void SetUp() override { uiSettingsFile().deleteFile(); }
    void TearDown() override { uiSettingsFile().deleteFile(); }

    static void writeRaw(const void* data, size_t size) {
        // Nothing may have created the settings folder yet, and writing the file would fail
        // without it.
        uiSettingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE(uiSettingsFile().replaceWithData(data, size));
    }

    static void writeRaw(const juce::String& text) { writeRaw(text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    // A properties file holding the given "ui" text, as JUCE writes it.
    static void storeUiText(const juce::String& text) {
        // Uses the same options as the code under test, so both open the same file.
        juce::PropertiesFile file(uisettings::getOptions());
        file.setValue("ui", text);
        ASSERT_TRUE(file.save());
    }
};

TEST_F(UiSettings, LivesInTheUsersConfigFolder) {
    const auto file = uiSettingsFile();
    EXPECT_EQ(file.getFileName(), "UI.settings");
    EXPECT_EQ(file.getParentDirectory().getFileName(), "Tamboro");
    EXPECT_EQ(file.getParentDirectory().getParentDirectory().getFileName(), "Quorvane");
    EXPECT_TRUE(file.isAChildOf(juce::File::getSpecialLocation(juce::File::userHomeDirectory)));
}

TEST_F(UiSettings, WithoutAFileThePageGetsTheDefaultSkinAlone) {
    const auto page = uisettings::loadForPage();
    EXPECT_EQ(juce::JSON::toString(page, true), R"({"iface": "walnut"})");
    EXPECT_TRUE(uisettings::getStartLast());
    // Reading alone must not create the file; the defaults exist only in the returned values.
    EXPECT_FALSE(uiSettingsFile().exists());
}

TEST_F(UiSettings, ThePluginPageShowsOnlyAKnownPluginSkin) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    // The page receives the plug-in's skin under the name "iface". An unknown name, a wrong
    // capital letter or a value that is not text gives walnut, and a stored "iface" is overridden
    // even when it holds a skin name.
    const Case cases[] = {
        {R"({"pluginIface":"caps","iface":"phosphor"})", "caps"},
        {R"({"pluginIface":"departures"})", "departures"},
        {R"({"pluginIface":"Caps"})", "walnut"},
        {R"({"pluginIface":7})", "walnut"},
        {R"({"iface":"phosphor"})", "walnut"},  // the standalone program's skin
    };

    for (const auto& c : cases) {
        uisettings::save(objectFrom(c.stored));
        const auto page = uisettings::loadForPage();
        EXPECT_EQ(page["iface"].toString(), c.shown) << c.stored;
        EXPECT_FALSE(page.hasProperty("pluginIface"));
    }
}

TEST_F(UiSettings, ThePagesCopyLeavesOutTheMirrorAndKeepsEverythingElse) {
    uisettings::save(objectFrom(R"({"mirror":{"a":1},"grid":[1,2],"zoomPref":1.5,"winW":1300})"));
    const auto page = uisettings::loadForPage();
    EXPECT_FALSE(page.hasProperty("mirror"));
    EXPECT_EQ(page["grid"].size(), 2);
    EXPECT_DOUBLE_EQ((double)page["zoomPref"], 1.5);
    // The mirror is left out of the page's copy alone; the stored object still has it.
    EXPECT_TRUE(uisettings::load().hasProperty("mirror"));
}

TEST_F(UiSettings, StartLastIsTrueUnlessAStoredBooleanSaysOtherwise) {
    // Only a real boolean false turns the option off. The number 0 and the text "false" count as
    // unset, and so as true.
    const std::pair<const char*, bool> cases[] = {
        {R"({"startLast":false})", false},
        {R"({"startLast":true})", true},
        {R"({"startLast":0})", true},
        {R"({"startLast":"false"})", true},
        {R"({})", true},
    };

    for (const auto& [stored, expected] : cases) {
        uisettings::save(objectFrom(stored));
        EXPECT_EQ(uisettings::getStartLast(), expected) << stored;
    }
}

TEST_F(UiSettings, StoresOneLineOfJsonUnderUi) {
    uisettings::save(objectFrom(R"({"a":"x y","b":0.1})"));
    juce::PropertiesFile file(uisettings::getOptions());
    EXPECT_EQ(file.getValue("ui"), R"({"a": "x y", "b": 0.1})");
    // The whole object is one value under one key, not a key for each member.
    EXPECT_EQ(file.getAllProperties().size(), 1);
}

TEST_F(UiSettings, FilesThatAreNotOursReadAsEmptyAndAreReplacedWhole) {
    juce::MemoryBlock notUtf8;
    notUtf8.append("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"ui\" val=\"{&quot;a&quot;:&quot;", 69);
    // 0xff and 0xfe cannot occur in UTF-8, and 0xc3 opens a two-byte sequence that the following
    // "&" does not complete.
    const unsigned char bad[] = {0xff, 0xfe, 0xc3};
    notUtf8.append(bad, sizeof(bad));
    notUtf8.append("&quot;}\"/></PROPERTIES>", 23);

    juce::MemoryBlock withNul;
    // The length is given because the literal has a NUL inside: 12 + 1 + 13 = 26 bytes, where a
    // string length would stop at 12.
    withNul.append("<PROPERTIES>\0</PROPERTIES>", 26);

    // The last entry is 2 MiB of zero bytes, a file far larger than any real settings.
    const juce::MemoryBlock files[] = {
        juce::MemoryBlock("not xml at all", 14),
        notUtf8,
        withNul,
        juce::MemoryBlock((size_t)2 * 1024 * 1024, true),
    };

    for (const auto& bytes : files) {
        writeRaw(bytes.getData(), bytes.getSize());
        EXPECT_EQ(juce::JSON::toString(uisettings::load(), true), "{}");
        EXPECT_EQ(uisettings::loadForPage()["iface"].toString(), "walnut");
        EXPECT_TRUE(uisettings::getStartLast());

        // Saving over a foreign file must succeed and leave nothing of it behind; after the 2 MiB
        // entry, the size limit below shows that the file was replaced and not extended.
        uisettings::save(objectFrom(R"({"grid":1})"));
        const juce::PropertiesFile file(uisettings::getOptions());
        EXPECT_EQ(file.getValue("ui"), R"({"grid": 1})");
        EXPECT_LT(uiSettingsFile().getSize(), 1024);
    }
}

TEST_F(UiSettings, StoredValuesThatAreNotSmallObjectsReadAsEmpty) {
    // Covers the wrong type, broken JSON, and text that is too deep or too long. The 200000
    // brackets could exhaust the stack of a recursive parser, while the last two are well-formed
    // objects refused only for their 1000 levels and their 100000 characters.
    const juce::String values[] = {
        "[1,2,3]",
        "\"text\"",
        "{broken",
        juce::String::repeatedString("[", 200000),
        juce::String::repeatedString("{\"a\":", 1000) + "1" + juce::String::repeatedString("}", 1000),
        "{\"big\":\"" + juce::String::repeatedString("x", 100000) + "\"}",
    };

    for (const auto& value : values) {
        storeUiText(value);
        // Prints just the first 16 characters, as some of these values are huge.
        EXPECT_EQ(juce::JSON::toString(uisettings::load(), true), "{}") << value.substring(0, 16);
    }

    // A moderately nested object is still the page's own.
    storeUiText(juce::String::repeatedString("{\"a\":", 10) + "1" + juce::String::repeatedString("}", 10));
    // Ten levels are accepted, so the depth limit lies somewhere between 10 and 1000.
    EXPECT_TRUE(uisettings::load().hasProperty("a"));
}

TEST_F(UiSettings, SaveStoresOnlyObjects) {
    uisettings::save(objectFrom(R"({"keep":1})"));

    // A void value, a number, a text, an array and an object of over 1 MiB are each ignored, and
    // the object saved before them survives.
    for (const auto& value : {juce::var(), juce::var(5), juce::var("x"), objectFrom("[1]"),
                              objectFrom("{\"big\":\"" + juce::String::repeatedString("x", 1024 * 1024) + "\"}")})
        uisettings::save(value);

    EXPECT_EQ((int)uisettings::load()["keep"], 1);
}

TEST_F(UiSettings, TheSessionSaveNeedsTheStandaloneProgram) {
    uisettings::save(objectFrom(R"({"keep":1})"));
    const auto before = uiSettingsFile().loadFileAsString();
    // No standalone holder is made in this test, so neither value may touch the file; comparing
    // the full text would reveal even an added window size.
    uisettings::saveSession(true);
    uisettings::saveSession(false);
    EXPECT_EQ(uiSettingsFile().loadFileAsString(), before);
}
}  // namespace
