// appAction commands and the kits web function, as the page sends them.
#include "editor_fixture.h"

namespace {
using namespace editor_test;

// The fixture for commands sent through "appAction". A command may finish its work in a posted
// message, so act() pumps the queue before it returns and a test can check the editor, processor
// or settings file on the next line. A test that needs the moment between sending and running uses
// call() directly.
class AppActions : public EditorTest {
protected:
    // Sends a command and lets its posted work run.
    void act(const juce::var& command) {
        const auto answer = call("appAction", {command});
        // call() returns a copy of the answer, so a count of 1 means the function replied exactly
        // once before it returned, ahead of any posted work.
        EXPECT_EQ(answer.calls, 1);
        EXPECT_TRUE(answer.value.isVoid());
        EXPECT_TRUE(pumpPosted());
    }

    // Gives the raw file rather than parsed values, so a rewrite that changes any byte shows up. A
    // missing file gives an empty block.
    juce::MemoryBlock settingsBytes() const {
        juce::MemoryBlock bytes;
        uiSettingsFile().loadFileAsData(bytes);
        return bytes;
    }
};

TEST_F(AppActions, SizeAndZoomGiveTheWorkedSizes) {
    struct Case {
        const char* command;
        int width, height;
    };
    // Widths are held between 576 and 2304, half and twice the base of 1152, and the height is
    // 0.625 of the width with the fraction dropped: 1300 gives 812.5, so 812. Text without a
    // leading number counts as 0 and lands on the minimum. A zoom multiplies the base: 1.25 * 1152
    // = 1440.
    const Case cases[] = {
        {"size:1000", 1000, 625},
        {"size:1152", 1152, 720},
        {"size:9000", 2304, 1440},
        {"size:abc", 576, 360},
        {"size: 1300px", 1300, 812},
        {"size:-5", 576, 360},
        {"size:99999999999999999999", 2304, 1440},
        {"zoom:1.25", 1440, 900},
        {"zoom:5", 2304, 1440},
        {"zoom:x", 576, 360},
        {"zoom:0.75", 864, 540},
    };

    for (const auto& c : cases) {
        act(c.command);
        EXPECT_EQ(editor->getWidth(), c.width) << c.command;
        EXPECT_EQ(editor->getHeight(), c.height) << c.command;
        // The stored scale follows the width after limiting, not the number asked for: "zoom:5"
        // stores 2304 / 1152 = 2.
        EXPECT_FLOAT_EQ(processor->uiScale.load(), (float)c.width / 1152.0f) << c.command;
        EXPECT_EQ(processor->uiWidth.load(), c.width);
    }

    // A zoom that is not a finite number keeps the size.
    act("zoom:nan");
    act("zoom:inf");
    // 864 is left over from the last row of the table, "zoom:0.75", so a new last row changes this
    // number too.
    EXPECT_EQ(editor->getWidth(), 864);
}

TEST_F(AppActions, SizeIsPostedAndDoesNothingOnceTheEditorIsGone) {
    call("appAction", {"size:2000"});
    EXPECT_EQ(editor->getWidth(), 1152);  // not inside the web function
    // The editor goes while its resize is still queued; the pump then runs that message with no
    // editor to act on.
    editor.reset();
    EXPECT_TRUE(pumpPosted());
    EXPECT_EQ(processor->uiWidth.load(), 0);  // never resized
}

TEST_F(AppActions, OutputsAndMidiOutFollowTheTrailingOne) {
    // Each value that must switch off comes after a "1", so the change is visible. Anything but
    // "1" after the colon, even nothing, means off.
    const std::pair<const char*, bool> cases[] = {
        {"outputs:1", true},    {"outputs:0", false}, {"outputs:1", true},
        {"outputs:yes", false}, {"outputs:1", true},  {"outputs:", false},
    };

    for (const auto& [command, on] : cases) {
        act(command);
        EXPECT_EQ(processor->separateOutputs.load(), on) << command;
    }

    act("midiout:1");
    EXPECT_TRUE(processor->midiOut.load());
    act("midiout:0");
    EXPECT_FALSE(processor->midiOut.load());
}

TEST_F(AppActions, GmTakesOnlyItsExactCommands) {
    auto* noteMap = processor->parameters.getParameter("note_map");
    act("gm:1");
    EXPECT_EQ(noteMap->getValue(), 1.0f);
    // The map is on at this point, so a loose match of "GM:0" or "gm:0 " would turn it off and
    // fail the check below.
    act("gm:2");
    act("GM:0");
    act("gm:0 ");
    EXPECT_EQ(noteMap->getValue(), 1.0f);
    act("gm:0");
    EXPECT_EQ(noteMap->getValue(), 0.0f);
}

TEST_F(AppActions, ResetRestoresDefaultsButKeepsTheNoteMap) {
    act("gm:1");
    call("kits", {"load", "factory", "Dry Room"});
    call("setParam", {"bd_tune", 1.0});
    call("seqLane", {0, 255, 0, 16, 3});
    call("transport", {"play"});

    // The trailing space makes this a different command. It has to run before the real reset,
    // while the changed tune is still there to be lost.
    act("reset ");
    EXPECT_EQ(value("bd_tune"), 1.0f);

    act("reset");
    auto* tune = processor->parameters.getParameter("bd_tune");
    EXPECT_EQ(tune->getValue(), tune->getDefaultValue());
    EXPECT_EQ(value("note_map"), 1.0f);
    EXPECT_FALSE(pattern().playing);
    EXPECT_EQ(pattern().steps[0], SequencerPattern().steps[0]);
    EXPECT_EQ(processor->getKitInfo().name, "Factory Tamboro");
    EXPECT_EQ(processor->getKitInfo().source, "factory");
}

TEST_F(AppActions, UiStoresThePluginSkinUnderItsOwnKey) {
    // Seeds both values the command must treat specially: a skin it may not overwrite and a mirror
    // that must stay out of the editor's object.
    uisettings::save(objectFrom(R"({"iface":"phosphor","mirror":{"x":1}})"));

    act(R"(ui:{"iface":"caps","grid":true,"note":"a:b"})");
    const auto stored = uisettings::load();
    EXPECT_EQ(stored["pluginIface"].toString(), "caps");
    EXPECT_EQ(stored["iface"].toString(), "phosphor");  // the standalone program's skin
    EXPECT_TRUE((bool)stored["grid"]);
    // Only the first colon ends the command name; later ones belong to the JSON.
    EXPECT_EQ(stored["note"].toString(), "a:b");
    EXPECT_EQ(editor->uiObject["iface"].toString(), "caps");
    EXPECT_FALSE(editor->uiObject.hasProperty("mirror"));
    EXPECT_FALSE(editor->uiObject.hasProperty("pluginIface"));

    act(R"(ui:{"mirror":5})");
    // A mirror sent by the page does reach the file, though the editor's own object still leaves
    // it out.
    EXPECT_EQ((int)uisettings::load()["mirror"], 5);
    EXPECT_FALSE(editor->uiObject.hasProperty("mirror"));
}

TEST_F(AppActions, UiWithAnythingButASmallObjectStoresNothing) {
    act(R"(ui:{"grid":1})");
    const auto before = settingsBytes();
    // Without this, two failed reads would compare equal and the loop below would prove nothing.
    ASSERT_FALSE(before.isEmpty());

    // Covers broken JSON, values that are not objects, an object over 1 MiB, and deep nesting. The
    // nested object is well formed and only about 600 KB, but 100000 levels deep, which costs a
    // recursive parser stack space at each level.
    const juce::String values[] = {
        "ui:{broken",
        "ui:[1,2]",
        "ui:42",
        "ui:null",
        "ui:",
        "ui:{\"big\":\"" + juce::String::repeatedString("x", 1024 * 1024) + "\"}",
        "ui:" + juce::String::repeatedString("{\"a\":", 100000) + "1" + juce::String::repeatedString("}", 100000),
        "ui:" + juce::String::repeatedString("[", 500000),
    };

    for (const auto& command : values) {
        act(command);
        // The message quotes 20 characters because some commands are hundreds of kilobytes long.
        EXPECT_EQ(settingsBytes(), before) << command.substring(0, 20);
        EXPECT_EQ((int)editor->uiObject["grid"], 1);
    }
}

TEST_F(AppActions, StandaloneCommandsDoNothingInThePlugin) {
    int settingsShown = 0;
    editor->showAudioSettings = [&settingsShown](juce::Component*) { ++settingsShown; };

    for (const char* command : {"audio", "save", "load", "", "unknown"}) act(command);

    EXPECT_EQ(settingsShown, 0);

    act(juce::var());
    // With no argument at all the function must still answer, or the page would wait for a reply.
    EXPECT_EQ(call("appAction").calls, 1);
}

class Kits : public EditorTest {
protected:
    // Does not pump: the reply itself carries the outcome, and it has arrived by the time call()
    // returns.
    juce::var kits(const std::vector<juce::var>& args) {
        const auto answer = call("kits", args);
        EXPECT_EQ(answer.calls, 1);
        return answer.value;
    }
};

TEST_F(Kits, EveryReplyCarriesTheWholeKitState) {
    const auto reply = kits({});
    EXPECT_EQ(reply["msg"].toString(), "");
    EXPECT_EQ(reply["cur"]["src"].toString(), "factory");
    EXPECT_EQ(reply["cur"]["name"].toString(), "Factory Tamboro");
    EXPECT_FALSE((bool)reply["cur"]["edited"]);
    const char* factory[] = {"Factory Tamboro", "Dry Room", "Tape Disco", "Bossa Night", "Iron Rhythm"};
    ASSERT_EQ(reply["factory"].size(), 5);

    for (int i = 0; i < 5; ++i) EXPECT_EQ(reply["factory"][i].toString(), factory[i]);

    EXPECT_EQ(reply["user"].size(), 0);
}

// One running sequence: each call starts from the kit the previous one left, so the order of the
// lines matters.
TEST_F(Kits, CommandsAnswerTheirStatusTexts) {
    EXPECT_EQ(kits({"load", "factory", "Dry Room"})["msg"].toString(), "Loaded Dry Room");
    const auto unknown = kits({"load", "factory", "No Such Kit"});
    EXPECT_EQ(unknown["msg"].toString(), "Kit not found");
    // A failed load leaves the current kit in place.
    EXPECT_EQ(unknown["cur"]["name"].toString(), "Dry Room");

    // Without a number the step is +1. From Dry Room, second in the factory list, the steps go to
    // Tape Disco, Bossa Night and back to Tape Disco.
    EXPECT_EQ(kits({"step"})["msg"].toString(), "Loaded Tape Disco");
    EXPECT_EQ(kits({"step", 1})["msg"].toString(), "Loaded Bossa Night");
    EXPECT_EQ(kits({"step", -1})["msg"].toString(), "Loaded Tape Disco");
    kits({"load", "factory", "Factory Tamboro"});
    EXPECT_EQ(kits({"step", "-1"})["msg"].toString(), "Loaded Iron Rhythm");  // wraps to the last

    // The current kit is a factory one, so a plain save writes nothing and asks for a new name.
    // After the saveAs below, the same command saves over My Kit.
    EXPECT_EQ(kits({"save"})["msg"].toString(), "Save as new");
    EXPECT_EQ(kits({})["user"].size(), 0);

    const auto saved = kits({"saveAs", "My Kit"});
    EXPECT_EQ(saved["msg"].toString(), "Saved My Kit to Your kits");
    ASSERT_EQ(saved["user"].size(), 1);
    EXPECT_EQ(saved["user"][0].toString(), "My Kit");
    EXPECT_EQ(kits({"save"})["msg"].toString(), "Saved My Kit");

    EXPECT_EQ(kits({"saveAs", ""})["msg"].toString(), "Name the kit");
    // The name is matched without regard to case, and the answer uses the stored spelling.
    EXPECT_EQ(kits({"delete", "my kit"})["msg"].toString(), "Deleted My Kit");
    EXPECT_EQ(kits({"delete", "my kit"})["msg"].toString(), "Can't delete the kit");
    EXPECT_EQ(kits({"nonsense", 1, 2})["msg"].toString(), "");
}

TEST_F(Kits, NamesThatReachForPathsStayInTheLibrary) {
    const auto reply = kits({"saveAs", "../../outside"});
    ASSERT_EQ(reply["user"].size(), 1);
    EXPECT_FALSE(reply["user"][0].toString().contains("/"));
    EXPECT_FALSE(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                     .getChildFile("Quorvane/outside.kit")
                     .exists());
    // Checks only the first word, so any refusal text passes.
    EXPECT_NE(kits({"load", "user", "../../../etc/passwd"})["msg"].toString().substring(0, 6), "Loaded");
}
}  // namespace
