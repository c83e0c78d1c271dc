/*
 * Saves, lists, finds and loads kits as real files in a throwaway folder and checks both the
 * results and what is left on disk. A name is cleaned before it becomes a file name and is matched
 * without regard to case, and the file's own spelling is what listing, lookup and load report. The
 * failure tests hold every save to one rule: the previous kit stays whole until the new one is in
 * place. Two of them use process limits that Windows lacks. The last tests cover the size limit,
 * unusable folders and the default folder.
 */
#include "exchange/FileHelpers.h"
#include "exchange/KitFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if !JUCE_WINDOWS
#include <csignal>
#include <sys/resource.h>
#endif

namespace {
// The two sets differ in length and share an id with different values, so an old kit cannot pass
// for a new one.
const std::vector<KitValue> oldValues{{"bd_tune", 10.0f}, {"sd_tune", 20.0f}};
const std::vector<KitValue> newValues{{"bd_tune", 64.0f}, {"rev_tone", 0.25f}, {"comp", 127.0f}};

// Order counts, since entries are compared by position. A size mismatch returns before the loop,
// which would otherwise index past the shorter list. Floats are compared exactly, which the chosen
// values allow: each, such as 64 or 0.25, has an exact binary form.
void expectValues(const std::vector<KitValue>& actual, const std::vector<KitValue>& expected) {
    ASSERT_EQ(actual.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].value, expected[i].value);
    }
}

// Each test works in a fresh folder of its own under the temporary directory.
class KitLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            juce::File::getSpecialLocation(juce::File::tempDirectory)
                .getChildFile("kit-library-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE(folder.createDirectory());
        folderText = folder.getFullPathName();
    }

    void TearDown() override { folder.deleteRecursively(); }

    void write(const juce::String& fileName, const juce::String& text) {
        // Plain UTF-8 without a byte order mark, with every line end written as a newline, so the
        // size on disk is predictable.
        ASSERT_TRUE(folder.getChildFile(fileName).replaceWithText(text, false, false, "\n"));
    }

    // Every file and folder in the library folder, hidden ones too.
    juce::StringArray entries() const {
        // Unlike listNames this filters nothing, so a temporary file left by a failed save shows
        // up in the comparison.
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            names.add(file.getFileName());

        // Directory order is not defined, so the names are sorted. Sorting is case-sensitive,
        // which puts "My Kit.kit" before "my kit.kit".
        names.sort(false);
        return names;
    }

    juce::File folder;
    juce::String folderText;
};

using KitLibraryDeathTest = KitLibrary;

TEST_F(KitLibrary, ListsKitsInNaturalOrderSkippingHiddenFilesAndSubfolders) {
    write("Kit 10.kit", "{}");
    write("kit 2.kit", "{}");
    write("Alpha.kit", "{}");
    write(".hidden.kit", "{}");
    write("notes.txt", "{}");
    ASSERT_TRUE(folder.getChildFile("sub").createDirectory());
    write("sub/Inner.kit", "{}");
    ASSERT_TRUE(folder.getChildFile("Folder.kit").createDirectory());

    // Numbers compare by value, so 2 comes before 10, and case is ignored. "Folder.kit" is left
    // out although its name fits, because it is a directory.
    EXPECT_EQ(kitfiles::listNames(folderText), juce::StringArray("Alpha", "kit 2", "Kit 10"));
}

TEST_F(KitLibrary, FindsNamesIgnoringCaseInTheLibrarySpelling) {
    write("My Kit.kit", "{}");
    write("Other.kit", "{}");

    // Outer blanks and leading dots are dropped before the comparison, so "..my kit" finds "My
    // Kit". The whole name must match: "My Kit 2" does not find "My Kit".
    const std::pair<const char*, const char*> cases[] = {
        {"MY KIT", "My Kit"}, {"  my kit  ", "My Kit"}, {"..my kit", "My Kit"},
        {"other", "Other"},   {"My Kit 2", ""},         {"", ""},
    };

    for (const auto& [name, found] : cases) EXPECT_EQ(kitfiles::findName(folderText, name), found) << name;
}

TEST_F(KitLibrary, SaveWritesTheKitFileAndLoadReadsItBack) {
    // Neither "a" nor "b" exists yet, so the save has to create the whole path.
    auto nested = folder.getChildFile("a").getChildFile("b").getFullPathName();
    ASSERT_TRUE(kitfiles::save(nested, "  ..My:Kit?  ", newValues));

    // Cleaning "  ..My:Kit?  " trims the blanks, drops the leading dots and turns the colon and
    // question mark into dashes: "My-Kit-". The name stored inside the file is the cleaned one
    // too.
    const auto file = juce::File(nested).getChildFile("My-Kit-.kit");
    EXPECT_EQ(file.loadFileAsString(), kitfiles::toJson("My-Kit-", newValues).removeCharacters("\r"));
    EXPECT_FALSE(file.loadFileAsString().containsChar('\r'));

    const auto kit = kitfiles::load(nested, "my-kit-");
    EXPECT_EQ(kit.error, "");
    EXPECT_EQ(kit.name, "My-Kit-");
    expectValues(kit.values, newValues);
}

TEST_F(KitLibrary, LoadNamesTheKitAfterItsFile) {
    // The name inside the file differs on purpose: the file name wins, so renaming a file renames
    // its kit.
    write("My Kit.kit", kitfiles::toJson("Something else", oldValues));

    const auto kit = kitfiles::load(folderText, "MY KIT");
    EXPECT_EQ(kit.error, "");
    EXPECT_EQ(kit.name, "My Kit");
    expectValues(kit.values, oldValues);
}

TEST_F(KitLibrary, LoadReportsMissingAndDamagedKits) {
    write("Broken.kit", "[]");
    write("Newer.kit", R"({"format": "quorvane-kit", "version": 2, "product": "Tamboro", "params": {}})");
    // Written as raw bytes because a text write would encode the character. The byte 0xE9 followed
    // by a quote is not valid UTF-8, and 15 is the exact length of the text.
    ASSERT_TRUE(folder.getChildFile("Latin.kit").replaceWithData("{\"name\": \"Dr\xe9\"}", 15));

    const std::pair<const char*, const char*> cases[] = {
        {"Missing", "Kit not found"},         {"", "Kit not found"},       {"Broken", "Not a kit file"},
        {"newer", "Made by a newer Tamboro"}, {"Latin", "Not a kit file"},
    };

    for (const auto& [name, error] : cases) {
        const auto kit = kitfiles::load(folderText, name);
        EXPECT_EQ(kit.error, error) << name;
        // A failed load returns nothing but its error, so a caller never sees half a kit.
        EXPECT_EQ(kit.name, "") << name;
        EXPECT_TRUE(kit.values.empty()) << name;
    }
}

TEST_F(KitLibrary, SavingANewSpellingReplacesTheOldFile) {
    write("My Kit.kit", kitfiles::toJson("My Kit", oldValues));

    ASSERT_TRUE(kitfiles::save(folderText, "my kit", newValues));

    // Where file names are case-sensitive, "my kit.kit" is a second file, so the save must also
    // remove the old spelling or two kits would answer to one name.
    EXPECT_EQ(entries(), juce::StringArray("my kit.kit"));
    expectValues(kitfiles::load(folderText, "MY KIT").values, newValues);
}

TEST_F(KitLibrary, SavingUnderAnEmptyNameWritesNothing) {
    auto missing = folder.getChildFile("missing").getFullPathName();

    // Each of these is empty once blanks, tabs and dots are dropped. The folder is not created
    // either, so a refused name leaves no trace.
    for (const auto* name : {"", "...", " . . ", "\t"}) EXPECT_FALSE(kitfiles::save(missing, name, newValues)) << name;

    EXPECT_FALSE(juce::File(missing).exists());
}

TEST_F(KitLibrary, SaveFailsWhenTheFolderCannotBeMade) {
    write("plain file", "keep");
    // A regular file sits where the library folder should be, so no folder can be made there.
    auto blocked = folder.getChildFile("plain file").getFullPathName();

    EXPECT_FALSE(kitfiles::save(blocked, "Kit", newValues));
    EXPECT_EQ(juce::File(blocked).loadFileAsString(), "keep");
}

TEST_F(KitLibrary, FailedSaveLeavesTheTargetAndNoTemporaryFile) {
    // The target name is taken by a folder that is not empty, which a file cannot replace. This
    // makes the save fail at its target, and the entries below show that no temporary file
    // remains.
    ASSERT_TRUE(folder.getChildFile("Dry Room.kit").getChildFile("keep.txt").create());

    EXPECT_FALSE(kitfiles::save(folderText, "Dry Room", newValues));

    EXPECT_TRUE(folder.getChildFile("Dry Room.kit").getChildFile("keep.txt").existsAsFile());
    EXPECT_EQ(entries(), juce::StringArray("Dry Room.kit"));
}

TEST_F(KitLibrary, FailedSaveUnderANewSpellingKeepsTheOldFile) {
    write("My Kit.kit", kitfiles::toJson("My Kit", oldValues));
    // Blocks the new spelling while the old file is a sound kit. The old file may therefore go
    // only after the new one is in place; removing it first would lose the kit here.
    ASSERT_TRUE(folder.getChildFile("my kit.kit").getChildFile("keep.txt").create());

    EXPECT_FALSE(kitfiles::save(folderText, "my kit", newValues));

    expectValues(kitfiles::load(folderText, "My Kit").values, oldValues);
    EXPECT_EQ(entries(), juce::StringArray("My Kit.kit", "my kit.kit"));
}

#if !JUCE_WINDOWS
// Limits the size of every file this process writes, as a full disk would.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous);
        auto limited = previous;
        // Lowers the soft limit alone. With the hard limit unchanged, the destructor may raise the
        // soft one again without special rights.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous); }

    rlimit previous{};
};

TEST_F(KitLibrary, FullDiskLeavesThePreviousKitIntact) {
    ASSERT_TRUE(kitfiles::save(folderText, "Dry Room", oldValues));
    const auto before = folder.getChildFile("Dry Room.kit").loadFileAsString();

    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    bool saved = true;
    {
        // The kit's text is longer than 64 bytes, so the write breaks off partway. The inner block
        // lifts the limit before the checks, whose own output may go to a file.
        const FileSizeLimit limit(64);
        saved = kitfiles::save(folderText, "Dry Room", newValues);
    }
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(folder.getChildFile("Dry Room.kit").loadFileAsString(), before);
    EXPECT_EQ(entries(), juce::StringArray("Dry Room.kit"));
}

// EXPECT_EXIT runs its block in a child process, so the limits and the death stay there while both
// processes see the same folder. With a limit of 0 the first byte written raises SIGXFSZ, which is
// not ignored here. A save that survived would reach _Exit(0) and fail the check for the signal.
TEST_F(KitLibraryDeathTest, ProcessKilledMidWriteLeavesThePreviousKitIntact) {
    ASSERT_TRUE(kitfiles::save(folderText, "Dry Room", oldValues));

    // The first write kills the process, as a crash or power cut would while the kit is written.
    EXPECT_EXIT(
        {
            const rlimit noCore{};
            setrlimit(RLIMIT_CORE, &noCore);
            const FileSizeLimit limit(0);
            kitfiles::save(folderText, "Dry Room", newValues);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGXFSZ), "");

    // A killed process cannot tidy up after itself, so the check is what the library lists, not
    // every entry in the folder.
    EXPECT_EQ(kitfiles::listNames(folderText), juce::StringArray("Dry Room"));
    expectValues(kitfiles::load(folderText, "Dry Room").values, oldValues);
}
#endif

// A valid kit file of exactly `size` bytes, padded with blanks.
juce::String kitOfSize(int size) {
    const auto text = kitfiles::toJson("Big", oldValues).removeCharacters("\r");
    // Swaps the closing brace and newline for blanks and puts them back at the end. A text of 200
    // characters padded to 1000 gives 198 + 800 + 2. The size must not be smaller than the text,
    // and characters equal bytes because the text is plain ASCII.
    return text.dropLastCharacters(2) + juce::String::repeatedString(" ", size - text.length()) + "}\n";
}

TEST_F(KitLibrary, FilesAreReadUpToOneMebibyte) {
    write("Big.kit", kitOfSize(1048576));
    write("Bigger.kit", kitOfSize(1048577));
    // Confirms the padding first, since being off by one byte would put both files on the same
    // side of the limit.
    ASSERT_EQ(folder.getChildFile("Big.kit").getSize(), 1048576);
    ASSERT_EQ(folder.getChildFile("Bigger.kit").getSize(), 1048577);

    expectValues(kitfiles::load(folderText, "Big").values, oldValues);
    // A file over the limit gives the same error as a missing one.
    EXPECT_EQ(kitfiles::load(folderText, "Bigger").error, "Kit not found");

    juce::MemoryBlock bytes;
    EXPECT_TRUE(filehelpers::readFile(folder.getChildFile("Big.kit"), bytes, kitfiles::maxFileBytes));
    EXPECT_EQ(bytes.getSize(), 1048576u);
    EXPECT_FALSE(filehelpers::readFile(folder.getChildFile("Bigger.kit"), bytes, kitfiles::maxFileBytes));
    // The block still held the bytes of "Big.kit" from the read above, so a refused read must also
    // empty it.
    EXPECT_EQ(bytes.getSize(), 0u);
    EXPECT_FALSE(filehelpers::readFile(folder.getChildFile("Missing.kit"), bytes, kitfiles::maxFileBytes));
    EXPECT_FALSE(filehelpers::readFile(folder, bytes, kitfiles::maxFileBytes));
}

TEST_F(KitLibrary, MissingOrUnreadableFolderIsAnEmptyLibrary) {
    write("plain file", "{}");

    // A path that does not exist and a path that is a regular file must behave alike: no names, no
    // match and the usual error.
    for (auto text :
         {folder.getChildFile("missing").getFullPathName(), folder.getChildFile("plain file").getFullPathName()}) {
        EXPECT_TRUE(kitfiles::listNames(text).isEmpty()) << text;
        EXPECT_EQ(kitfiles::findName(text, "Kit"), "") << text;
        EXPECT_EQ(kitfiles::load(text, "Kit").error, "Kit not found") << text;
    }
}

TEST(KitFolder, EmptyFolderTextBecomesTheUserKitFolder) {
    juce::String folderText;
    const auto expected = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                              .getChildFile("Quorvane")
                              .getChildFile("Tamboro")
                              .getChildFile("Kits");

    // The empty text is also an output: the call fills in the default path, which the next line
    // checks.
    EXPECT_EQ(kitfiles::getFolder(folderText), expected);
    EXPECT_EQ(folderText, expected.getFullPathName());

    const auto elsewhere = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("elsewhere");
    auto chosen = elsewhere.getFullPathName();
    // A text that already names a folder is used as it is and left unchanged.
    EXPECT_EQ(kitfiles::getFolder(chosen), elsewhere);
    EXPECT_EQ(chosen, elsewhere.getFullPathName());
}
}  // namespace
