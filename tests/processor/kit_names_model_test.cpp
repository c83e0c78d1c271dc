// Kit names of every script through the kit model and real files: no two names share a file,
// kits written elsewhere are listed and load, a long name is cut between whole characters, and
// the library gives the same answers under the "C" locale and under a UTF-8 locale.
#include <clocale>

#include "state_fixture.h"

using namespace tamboro_state_test;

namespace {

// The script names in this file are written as raw UTF-8 bytes, and fromUTF8 decodes them into
// characters; the plain juce::String constructor takes a char pointer as ASCII.
juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

juce::String times(const char* text, int count) { return juce::String::repeatedString(utf8(text), count); }

// Takes the values by copy, so the caller's kit stays as it was. An id that is not in the list
// changes nothing and gives no error.
std::vector<KitValue> withValue(std::vector<KitValue> values, const char* id, float value) {
    for (auto& entry : values)
        if (entry.id == id) entry.value = value;
    return values;
}

// Switches the process locale (as a desktop host does) for one scope.
class ScopedLocale {
public:
    // setlocale with a null name only asks for the current locale. The text it points to may be
    // overwritten by the next setlocale call, so it is copied into a string before the switch. If
    // the named locale is not installed, setlocale returns null, the process keeps the locale it
    // had and ok stays false, which is why callers test ok first.
    explicit ScopedLocale(const char* name) : previous(std::setlocale(LC_ALL, nullptr)) {
        ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    // The locale belongs to the whole process, so scopes must nest: the inner one has to end
    // before the outer one puts its own back.
    ~ScopedLocale() { std::setlocale(LC_ALL, previous.c_str()); }

    bool ok = false;

private:
    std::string previous;
};

// The order matters to the tests that index their results: entry 0 is "C" and entry 1 is the UTF-8
// locale.
const char* const locales[] = {"C", "C.UTF-8"};

const char* const scriptNames[] = {
    "\xe5\xa4\xaa\xe9\xbc\x93",                // 太鼓
    "\xe3\x81\xbc\xe9\xbc\x93",                // ぼ鼓, the same last byte in its first character
    "\xd8\xaf\xd9\x81",                        // دف
    "Perkusja \xc5\xbcywa",                    // Perkusja żywa
    "\xe3\x81\xbc\xe3\x82\x93\xe3\x81\x94",    // ぼんご
    "\xc4\xaasa",                              // Īsa
    "\xf0\x9f\x8c\xaa Storm",                  // 🌪 Storm
    "\xe2\x80\x8f\xd7\xaa\xd7\x95\xd7\xa3 2",  // RLM תוף 2
    "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5 Taiko",  // 🇯🇵 Taiko
};

}  // namespace

TEST_F(StateTest, NamesOfEveryScriptAreKitsOfTheirOwn) {
    // The names are all saved before the first is loaded. If two of them shared a file, the later
    // save would overwrite the earlier one, and the second loop would read the wrong tuning back.
    for (int i = 0; i < (int)std::size(scriptNames); ++i) {
        const auto name = utf8(scriptNames[i]);
        // Each kit gets a tuning of its own, 10 for the first name up to 18 for the ninth, so a
        // loaded value tells which save it came from.
        setRaw(*processor, "bd_tune", (float)(10 + i));
        // An empty answer means success; anything else is the error text.
        ASSERT_EQ(processor->saveKit(name), "") << name;
        EXPECT_EQ(processor->getKitInfo().name, name);
    }

    const auto listed = kitfiles::listNames(processor->kitsFolder);
    // The exact count needs a folder that holds no kits at the start, and it fails both when two
    // names merge and when a stray kit is listed.
    EXPECT_EQ(listed.size(), (int)std::size(scriptNames));

    for (int i = 0; i < (int)std::size(scriptNames); ++i) {
        const auto name = utf8(scriptNames[i]);
        SCOPED_TRACE(name);
        EXPECT_TRUE(listed.contains(name));
        EXPECT_TRUE(kitsFolder.getChildFile(name + ".kit").existsAsFile());
        ASSERT_EQ(processor->loadKit("user", name), "");
        EXPECT_EQ(processor->getKitInfo().name, name);
        // The current sound still has the tuning of the last kit loaded or saved, so a load that
        // did nothing would fail here as well.
        EXPECT_EQ(raw(*processor, "bd_tune"), (float)(10 + i));
    }
}

TEST_F(StateTest, KitFilesWrittenElsewhereAreListedLoadedAndImported) {
    const char* const written[] = {
        "\xe5\xa4\xaa\xe9\xbc\x93",                  // 太鼓
        "\xd8\xaf\xd8\xb1\xd8\xa8\xd9\x83\xd8\xa9",  // دربكة
        "Perkusja \xc5\xbcywa",                      // Perkusja żywa
    };

    for (int i = 0; i < (int)std::size(written); ++i) {
        const auto name = utf8(written[i]);
        // The file is built from factory kit 0 with only the tuning changed, and written without
        // saveKit, so listing and loading cannot lean on anything a save would have left behind in
        // the processor.
        const auto text =
            kitfiles::toJson(name, withValue(processor->getFactoryKitValues(0), "bd_tune", (float)(13 + i)));
        // The two false arguments ask for UTF-8 rather than UTF-16 and for no byte order mark; the
        // last one sets the line ending.
        ASSERT_TRUE(kitsFolder.getChildFile(name + ".kit").replaceWithText(text, false, false, "\n"));
    }

    EXPECT_EQ(kitfiles::listNames(processor->kitsFolder).size(), (int)std::size(written));

    for (int i = 0; i < (int)std::size(written); ++i) {
        const auto name = utf8(written[i]);
        SCOPED_TRACE(name);
        EXPECT_TRUE(kitfiles::listNames(processor->kitsFolder).contains(name));
        ASSERT_EQ(processor->loadKit("user", name), "");
        EXPECT_EQ(processor->getKitInfo().name, name);
        EXPECT_EQ(raw(*processor, "bd_tune"), (float)(13 + i));
    }

    // The same file imported again is the stored kit; another kit of its name is numbered.
    const auto taiko = utf8(written[0]);
    juce::String stored;
    // Builds the same kit that the first loop wrote for written[0], where the tuning was 13 + 0.
    const auto same = kitfiles::toJson(taiko, withValue(processor->getFactoryKitValues(0), "bd_tune", 13));
    // The block's size is the byte count without the closing zero, so the importer receives
    // exactly the JSON text.
    ASSERT_EQ(
        processor->importKitFile(taiko + ".kit", juce::MemoryBlock(same.toRawUTF8(), same.getNumBytesAsUTF8()), stored),
        "");
    EXPECT_EQ(stored, taiko);
    // The name is the same but the tuning is 114 instead of 13, so this cannot pass as the stored
    // kit and is given a free name.
    const auto other = kitfiles::toJson(taiko, withValue(processor->getFactoryKitValues(0), "bd_tune", 114));
    ASSERT_EQ(processor->importKitFile(taiko + ".kit", juce::MemoryBlock(other.toRawUTF8(), other.getNumBytesAsUTF8()),
                                       stored),
              "");
    EXPECT_EQ(stored, taiko + " 2");
    // Loading the plain name again shows that the numbered import left the first file alone.
    ASSERT_EQ(processor->loadKit("user", taiko), "");
    EXPECT_EQ(raw(*processor, "bd_tune"), 13.0f);
}

TEST_F(StateTest, ANumberedImportIsCutBetweenWholeCharacters) {
    // 40 code points whose 38th and 39th make one flag: " 2" takes the place of the flag whole.
    const auto name = times("a", 37) + utf8("\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5") + "x";
    // length() counts code points, not bytes: 37 letters, the two halves of the flag and the x
    // make 40.
    ASSERT_EQ(name.length(), 40);
    // The name has to be taken by a kit with other values, or the import would have no reason to
    // add a number.
    writeKit(name, withValue(processor->getFactoryKitValues(0), "bd_tune", 1));
    const auto text = kitfiles::toJson(name, processor->getFactoryKitValues(2));
    juce::String stored;
    ASSERT_EQ(processor->importKitFile("x.kit", juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()), stored),
              "");
    // Making room for the two characters of " 2" within 40 leaves 38, which would keep 37 letters
    // and half a flag. That half goes too, so the result has 39 characters.
    EXPECT_EQ(stored, times("a", 37) + " 2");
}

class KitLocales : public StateTest {
protected:
    // A failed ASSERT in this helper returns from the helper alone; the calling test runs on and
    // is marked as failed.
    void writeFile(const juce::String& name, float bdTune) {
        const auto text = kitfiles::toJson(name, withValue(processor->getFactoryKitValues(0), "bd_tune", bdTune));
        ASSERT_TRUE(kitsFolder.getChildFile(name + ".kit").replaceWithText(text, false, false, "\n")) << name;
    }

    void clearFolder() {
        for (const auto& file : kitsFolder.findChildFiles(juce::File::findFiles, false, "*")) file.deleteFile();
    }

    // Joining the names keeps their order in the text, so two listings with the same kits in
    // another order compare as different.
    juce::String listing() { return kitfiles::listNames(processor->kitsFolder).joinIntoString("|"); }

    // The twins, the listing's order, lookups, saves and deletes of one run, as one text.
    juce::String run() {
        // Each run starts from an empty folder; kits left by the run before would change the
        // listings, the lookups and the numbers given to imports.
        clearFolder();
        juce::StringArray log;
        const auto record = [&log](const juce::String& what, const juce::String& answer) {
            log.add(what + " => " + answer);
        };

        // Kits that a "C" process keeps apart, in an order that locale gives.
        for (const auto* name :
             {"\xc3\x89"
              "COLE",
              "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1", "Kit 10", "kit 2", "\xc3\xa9t\xc3\xa9", "Zulu", "eta",
              "\xc4\xb0stanbul", "\xc4\xb1stanbul", "\xef\xbd\x8b\xef\xbd\x89\xef\xbd\x94",
              "\xe2\x84\xaa"
              "ick",
              "kick"})
            writeFile(utf8(name), 20);

        record("list", listing());

        // A lookup that finds nothing is logged with an empty answer. The names differ from the
        // stored ones by case, by the Kelvin sign in place of K, or by an ideographic space at one
        // end. Literals such as "\xc3\xa9" "cole" are split because c is a hex digit and would
        // otherwise be read as part of the escape.
        for (const auto* name : {"\xc3\xa9"
                                 "cole",
                                 "\xc3\x89"
                                 "COLE",
                                 "\xcf\x89\xce\xbc\xce\xad\xce\xb3\xce\xb1", "KICK",
                                 "\xe2\x84\xaa"
                                 "ICK",
                                 "ISTANBUL",
                                 "\xe3\x80\x80"
                                 "kick",
                                 "kick\xe3\x80\x80"})
            record("find " + utf8(name), kitfiles::findName(processor->kitsFolder, utf8(name)));

        // The kits written above have the tuning 20. Saving école with 31 and ωμέγα with 32 makes
        // it visible whether a save went to a file of its own or into the capital twin.
        setRaw(*processor, "bd_tune", 31);
        record("save ecole", processor->saveKit(utf8("\xc3\xa9"
                                                     "cole")));
        setRaw(*processor, "bd_tune", 32);
        record("save omega", processor->saveKit(utf8("\xcf\x89\xce\xbc\xce\xad\xce\xb3\xce\xb1")));
        record("list", listing());
        const auto loaded = processor->loadKit("user", utf8("\xc3\x89"
                                                            "COLE"));
        // Gives 20 while ÉCOLE still has its own file; 31 would mean that the save of école had
        // replaced it. The error comes first, so a successful load is logged as two spaces and the
        // number.
        record("load ECOLE", loaded + " " + juce::String((int)raw(*processor, "bd_tune")));
        record("delete omega", processor->deleteKit(utf8("\xcf\x89\xce\xbc\xce\xad\xce\xb3\xce\xb1")));
        record("delete KICK", processor->deleteKit("KICK"));
        record("list", listing());

        // A name of 41 whose 40th character is an ideographic space, and names led or ended by one.
        const auto wide = times("a", 39) + utf8("\xe3\x80\x80") + "b";
        record("save wide", processor->saveKit(wide));
        // Logs the name the processor really stored. For wide that is the first 40 of its 41
        // characters, with the ideographic space kept at the end.
        record("stem wide", processor->getKitInfo().name);
        record("save lead", processor->saveKit(utf8("\xe3\x80\x80lead")));
        record("stem lead", processor->getKitInfo().name);
        record("list", listing());

        // Stepping starts from the kit saved last, so these names follow the library's order as
        // the processor walks it.
        for (int step = 0; step < 4; ++step) {
            const auto error = processor->stepKit(1);
            record("step", error + " " + processor->getKitInfo().name);
        }

        const auto text = kitfiles::toJson(utf8("\xc3\xa9"
                                                "cole"),
                                           processor->getFactoryKitValues(3));
        // Returns the error and the stored name with a space between them, so a good import starts
        // with that space.
        const auto import = [&](const juce::String& fileName) {
            juce::String stored;
            const auto error = processor->importKitFile(
                fileName, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()), stored);
            return error + " " + stored;
        };
        record("import preset", import("x.TMBRPRESET"));
        // école already exists with other values, so this import is expected to be stored as
        // "école 2".
        record("import kit", import(utf8("\xc3\xa9"
                                         "cole.kit")));
        record("list", listing());
        return log.joinIntoString("\n");
    }
};

TEST_F(KitLocales, TheLibraryGivesTheSameAnswersUnderEveryLocale) {
    juce::StringArray runs;

    for (const auto* locale : locales) {
        const ScopedLocale scoped(locale);
        // A missing locale ends the test here, so runs holds both logs by the time it is indexed
        // below.
        ASSERT_TRUE(scoped.ok) << locale << " is not installed";
        runs.add(run());
    }

    EXPECT_EQ(runs[1], runs[0]);

    // And they are the "C" locale's answers: école and ÉCOLE, ωμέγα and Ωμέγα stay two kits each,
    // the ideographic space is a character of the name like any other.
    const ScopedLocale scoped("C.UTF-8");
    // Equal logs could still be equally wrong, so one more run is held against fixed answers. It
    // also leaves its files in the folder for the checks at the end.
    const auto log = run();
    const juce::String wanted[] = {
        utf8("find \xc3\xa9"
             "cole => \n"),
        utf8("save ecole => \n"),
        utf8("load ECOLE =>  20\n"),
        utf8("stem wide => ") + times("a", 39) + utf8("\xe3\x80\x80\n"),
        utf8("stem lead => \xe3\x80\x80lead\n"),
        utf8("import kit =>  \xc3\xa9"
             "cole 2\n"),
    };

    // Each wanted text ends with a line break, so the whole answer has to match: "find école =>
    // ÉCOLE" does not contain "find école => " followed by a line break.
    for (const auto& line : wanted) EXPECT_TRUE(log.contains(line)) << line << "\nin\n" << log;

    EXPECT_TRUE(kitsFolder
                    .getChildFile(utf8("\xc3\x89"
                                       "COLE.kit"))
                    .existsAsFile());
    // run() deleted ωμέγα, and the file of Ωμέγα must have outlived that.
    EXPECT_TRUE(kitsFolder.getChildFile(utf8("\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1.kit")).existsAsFile());
}

// A kit saved by the standalone program (in "C") is a kit of a plug-in in a UTF-8 host, and back.
TEST_F(KitLocales, AKitSavedUnderOneLocaleIsListedAndLoadsUnderTheOther) {
    // One name is longer than 40 characters, one has an ideographic space at both ends, and two
    // differ only in the case of their first letter.
    const juce::String names[] = {times("a", 39) + utf8("\xe3\x80\x80") + "b",
                                  utf8("\xe3\x80\x80"
                                       "Taiko\xe3\x80\x80"),
                                  utf8("\xc3\xa9"
                                       "cole"),
                                  utf8("\xc3\x89"
                                       "COLE")};

    // The two loops give four pairs, among them the two where both locales are the same.
    for (const auto* saving : locales) {
        for (const auto* listing : locales) {
            SCOPED_TRACE(juce::String(saving) + " then " + listing);
            clearFolder();
            // Collects the names as stored. The first is cut from 41 characters to 40, so the
            // lookups below have to use these and not the names that were asked for.
            juce::StringArray stems;

            {
                // This scope closes before the loading locale is set, so the two switches never
                // overlap.
                const ScopedLocale scoped(saving);
                ASSERT_TRUE(scoped.ok);

                for (int i = 0; i < (int)std::size(names); ++i) {
                    setRaw(*processor, "bd_tune", (float)(40 + i));
                    ASSERT_EQ(processor->saveKit(names[i]), "");
                    stems.add(processor->getKitInfo().name);
                }
            }

            const ScopedLocale scoped(listing);
            ASSERT_TRUE(scoped.ok);
            const auto listed = kitfiles::listNames(processor->kitsFolder);
            EXPECT_EQ(listed.size(), (int)std::size(names)) << listed.joinIntoString("|");

            for (int i = 0; i < stems.size(); ++i) {
                // These checks are EXPECTs, so one name that fails does not hide the result for
                // the others.
                EXPECT_TRUE(listed.contains(stems[i])) << stems[i];
                EXPECT_EQ(processor->loadKit("user", stems[i]), "") << stems[i];
                EXPECT_EQ(raw(*processor, "bd_tune"), (float)(40 + i)) << stems[i];
            }
        }
    }
}
