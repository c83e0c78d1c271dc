// Text of every script between the page and the native side in the real web view: kit names in
// several scripts, texts that go to the native side and come back, a NUL, and resource requests;
// and calls whose arguments are not an array, which are answered as calls without arguments.
#include "web_view_fixture.h"

#include "exchange/KitFiles.h"

namespace {
using namespace editor_test;

// Latin accents, Japanese, an emoji (outside the 16-bit plane), right-to-left text with its marks.
const juce::StringArray libraryNames{
    juce::String::fromUTF8("Café"),
    juce::String::fromUTF8("ドラム"),
    juce::String::fromUTF8("\xf0\x9f\xa5\x81 Beat"),
    juce::String::fromUTF8("\xe2\x80\x8f\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe2\x80\xae"
                           "kit"),
};

juce::String quoted(const juce::String& text) { return juce::JSON::toString(text); }

// A kit library of those names, made before the editor opens.
class WebViewKitNames : public WebViewTest {
protected:
    void SetUp() override {
        juce::String folderText;
        kits = kitfiles::getFolder(folderText);
        kits.deleteRecursively();
        ASSERT_TRUE(kits.createDirectory().wasOk());
        const juce::File fixture(TAMBORO_TEST_FIXTURES "/dry-room.kit");

        for (const auto& name : libraryNames) ASSERT_TRUE(fixture.copyFileTo(kits.getChildFile(name + ".kit")));

        WebViewTest::SetUp();
    }

    void TearDown() override {
        WebViewTest::TearDown();
        kits.deleteRecursively();
    }

    juce::var kitsCall(const juce::String& argumentsJson) {
        bridgeCall("'kits', " + argumentsJson);
        return bridgeAnswer();
    }

    juce::StringArray userKits(const juce::var& reply) {
        juce::StringArray names;

        if (const auto* list = reply["user"].getArray())
            for (const auto& name : *list) names.add(name.toString());

        return names;
    }

    juce::File kits;
};

class WebViewText : public WebViewTest {};

TEST_F(WebViewKitNames, LoadListSaveAndDelete) {
    // The state object that builds the page carries the names.
    ASSERT_TRUE(pageIsReady());
    bridgeCall("'getState'");
    const auto state = bridgeAnswer();
    ASSERT_TRUE(state.isObject()) << "getState was not answered";
    auto listed = userKits(state["kits"]);
    listed.sort(false);
    auto expected = libraryNames;
    expected.sort(false);
    EXPECT_EQ(listed, expected);

    for (const auto& name : libraryNames) {
        const auto reply = kitsCall("'load', 'user', " + quoted(name));
        EXPECT_EQ(reply["msg"].toString(), "Loaded " + name) << name;
        EXPECT_EQ(reply["cur"]["src"].toString(), "user") << name;
        EXPECT_EQ(reply["cur"]["name"].toString(), name) << name;
    }

    const juce::StringArray newNames{juce::String::fromUTF8("Café accent"), juce::String::fromUTF8("ドラム 2"),
                                     juce::String::fromUTF8("\xf0\x9f\xa5\x81\xf0\x9f\x8e\xb6"),
                                     juce::String::fromUTF8("\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa \xe2\x80\x8f"
                                                            "2")};

    for (const auto& name : newNames) {
        const auto saved = kitsCall("'saveAs', " + quoted(name));
        EXPECT_EQ(saved["msg"].toString(), "Saved " + name + " to Your kits") << name;
        EXPECT_TRUE(userKits(saved).contains(name)) << name;
        EXPECT_TRUE(kits.getChildFile(name + ".kit").existsAsFile()) << name;
    }

    for (const auto& name : newNames) {
        const auto deleted = kitsCall("'delete', " + quoted(name));
        EXPECT_EQ(deleted["msg"].toString(), "Deleted " + name) << name;
        EXPECT_FALSE(userKits(deleted).contains(name)) << name;
        EXPECT_FALSE(kits.getChildFile(name + ".kit").exists()) << name;
    }
}

// The page's save-as box in the real web view holds what a kit name holds: 40 code points, cut
// where a user-perceived character ends, and the kit stored is the name the box shows.
TEST_F(WebViewKitNames, TheSaveAsBoxHoldsTheNameThatIsStored) {
    ASSERT_TRUE(pageIsReady());
    EXPECT_EQ(eval("typeof Intl.Segmenter").toString(), "function");

    const auto text = [](const char* utf8, int times) {
        return juce::String::repeatedString(juce::String::fromUTF8(utf8), times);
    };
    const std::pair<juce::String, juce::String> cases[] = {
        {text("\xe6\xbc\xa2", 72), text("\xe6\xbc\xa2", 40)},                          // 72 kanji
        {text("\xf0\x9f\xa5\x81", 41), text("\xf0\x9f\xa5\x81", 40)},                  // 41 drums
        {text("a", 39) + text("\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5", 1), text("a", 39)},  // a flag
        {text("b", 38) + text("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 1),
         text("b", 38)},                                        // a family
        {text("c", 39) + text("e\xcc\x81", 1), text("c", 39)},  // e + acute
    };

    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(stored.toStdString());
        const auto shown =
            eval("(() => { const box = document.querySelector('.prompt input'); box.value = " + quoted(typed) +
                 "; box.dispatchEvent(new InputEvent('input', { bubbles: true }));"
                 " return box.value; })()");
        EXPECT_EQ(shown.toString(), stored);
        eval("document.querySelector('.prompt .btn').click(); 0");
        const auto file = kits.getChildFile(stored + ".kit");
        pumpUntil([&] { return file.existsAsFile(); }, 10000);
        EXPECT_TRUE(file.existsAsFile());
        EXPECT_EQ(processor->getKitInfo().name, stored);
    }

    auto folderText = kits.getFullPathName();
    EXPECT_EQ(kitfiles::listNames(folderText).size(), libraryNames.size() + (int)std::size(cases));
}

TEST_F(WebViewText, TextsCrossBothWaysUnchanged) {
    ASSERT_TRUE(pageIsReady());

    // A text stored by the native side and sent back in the state object.
    for (const auto& text : libraryNames) {
        bridgeCall("'viewState', " + quoted(text));
        bridgeAnswer();
        EXPECT_EQ(answerText, "null");
        EXPECT_EQ(processor->parameters.state.getProperty("view").toString(), text);
        bridgeCall("'getState'");
        EXPECT_EQ(bridgeAnswer()["view"].toString(), text);
    }

    // A parameter name the instrument does not have changes nothing and is answered.
    const auto before = value("sd_tune");
    bridgeCall("'setParam', " + quoted(juce::String::fromUTF8("sd_tuné")) + ", 1");
    bridgeAnswer();
    EXPECT_EQ(answerText, "null");
    EXPECT_EQ(value("sd_tune"), before);

    // Script text and its value in both directions.
    const auto mixed = juce::String::fromUTF8("Café ドラム \xf0\x9f\xa5\x81 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
    EXPECT_EQ(eval("(" + quoted(mixed) + ")").toString(), mixed);
    EXPECT_EQ((int)eval("(" + quoted(mixed) + ").length"), 16);

    // A NUL cannot be held by the native side's texts: it arrives as U+FFFD, and the call is
    // answered.
    bridgeCall("'viewState', 'a\\u0000b'");
    bridgeAnswer();
    EXPECT_EQ(answerText, "null") << "a text with a NUL was not answered";
    EXPECT_EQ(processor->parameters.state.getProperty("view").toString(), juce::String::fromUTF8("a\xef\xbf\xbd"
                                                                                                 "b"));
    EXPECT_EQ(eval("'x\\u0000y'").toString(), juce::String::fromUTF8("x\xef\xbf\xbd"
                                                                     "y"));

    // The text of such an escape, a backslash and "u0000", stays as it is.
    bridgeCall("'viewState', '\\\\u0000'");
    bridgeAnswer();
    EXPECT_EQ(processor->parameters.state.getProperty("view").toString(), "\\u0000");

    // A request for a resource with such a name is answered (there is none).
    eval("window.__status = 0; fetch('" + juce::WebBrowserComponent::getResourceProviderRoot() +
         juce::String::fromUTF8("ドラム.js") +
         "').then(r => { window.__status = r.status; },"
         " () => { window.__status = -1; }); 0");
    juce::var status;
    pumpUntil(
        [&] {
            status = eval("window.__status");
            return (int)status != 0;
        },
        10000);
    EXPECT_EQ((int)status, 404);
}

TEST_F(WebViewText, ACallWithoutAnArgumentArrayIsAnsweredAsOneWithTooFewArguments) {
    ASSERT_TRUE(pageIsReady());
    const auto before = value("sd_tune");
    eval(
        "window.__done = {}; window.__JUCE__.backend.addEventListener('__juce__complete', p => {"
        " window.__done[p.promiseId] = JSON.stringify(p.result === undefined ? null : p.result); }); 0");

    struct Case {
        const char* call;
        int id;
    };

    for (const auto& c : {Case{"name: 'setParam', params: { a: 1 }", 79},
                          Case{"name: 'setParam', params: 'sd_tune'", 80}, Case{"name: 'setParam'", 81},
                          Case{"name: 'kits', params: null", 82}, Case{"name: 'getState', params: 7", 83}}) {
        eval("window.__JUCE__.backend.emitEvent('__juce__invoke', { " + juce::String(c.call) +
             ", resultId: " + juce::String(c.id) + " }); 0");
        juce::var answer;
        pumpUntil(
            [&] {
                answer = eval("window.__done[" + juce::String(c.id) + "] || ''");
                return answer.toString().isNotEmpty();
            },
            10000);
        ASSERT_TRUE(answer.toString().isNotEmpty()) << c.call;

        if (c.id == 82) EXPECT_EQ(juce::JSON::parse(answer.toString())["msg"].toString(), "") << c.call;
        else if (c.id == 83) EXPECT_TRUE(juce::JSON::parse(answer.toString())["kits"].isObject()) << c.call;
        else EXPECT_EQ(answer.toString(), "null") << c.call;
    }

    EXPECT_EQ(value("sd_tune"), before);
}
}  // namespace
