// What the kit dialogs do with the file the user chose: the export's write and the import's read.

#include "exchange/FilesSettings.h"
#include "exchange/KitFileDialogs.h"
#include "exchange/KitFiles.h"

#include "../support/unprivileged_scope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Two values, which the export test counts again after parsing the written file.
juce::String kitText() { return kitfiles::toJson("My:Kit?", {{"bd_tune", 64.0f}, {"sd_tune", 63.5f}}); }

class KitFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory());
        // Starts from a folder other than the test's own, so a later match with the test folder
        // proves that the call under test stored it.
        setLastFolder(juce::File::getSpecialLocation(juce::File::userHomeDirectory));
    }

    // One test changes the folder's mode. Without write permission on the folder an ordinary user
    // could not delete its entries, so the mode is restored first.
    void TearDown() override {
        ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
        folder.deleteRecursively();
    }

    juce::File folder{juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("kits out")};
};
}  // namespace

TEST_F(KitFilesTest, ExportAddsTheKitExtensionOnlyWhenMissing) {
    struct Row {
        const char* typed;
        const char* written;
    };
    // The extension is appended to the whole name: "take.old" keeps its ".old" and becomes
    // "take.old.kit". An existing extension counts in any case, so "LOUD.KIT" stays as typed.
    const Row rows[] = {
        {"Dry Room", "Dry Room.kit"}, {"Kit 1.5", "Kit 1.5.kit"},  // added, not swapped in
        {"take.old", "take.old.kit"}, {"Dry Room.kit", "Dry Room.kit"}, {"LOUD.KIT", "LOUD.KIT"},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        // Emptied for each row, so the count of one below refers to this row's file alone.
        folder.deleteRecursively();
        folder.createDirectory();

        EXPECT_EQ(KitFileDialogs::finishExport(folder.getChildFile(row.typed), "My:Kit?", kitText()),
                  "Exported My:Kit?");
        EXPECT_TRUE(folder.getChildFile(row.written).existsAsFile());
        // Together with the check above, a count of one rules out a second file under the name as
        // typed.
        EXPECT_EQ(
            folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles, "*"), 1);
    }
}

TEST_F(KitFilesTest, ExportStoresTheTextWithNewlinesOnlyAndRemembersTheFolder) {
    // Makes sure that the source text has carriage returns; otherwise the comparison below could
    // not show that the export removes them.
    ASSERT_TRUE(kitText().contains("\r\n"));
    const auto target = folder.getChildFile("Dry Room.kit");
    // The target already exists, so this also covers replacing a file.
    ASSERT_TRUE(target.replaceWithText("an older kit"));

    EXPECT_EQ(KitFileDialogs::finishExport(target, "Dry Room", kitText()), "Exported Dry Room");

    juce::MemoryBlock written;
    ASSERT_TRUE(target.loadFileAsData(written));
    EXPECT_EQ(written.toString(), kitText().removeCharacters("\r"));
    EXPECT_EQ(kitfiles::parseJson(written.toString()).values.size(), 2u);
    EXPECT_EQ(getLastFolder(), folder);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);  // no temporary left
}

TEST_F(KitFilesTest, ExportToAnUnwritablePlaceFailsAndKeepsTheOldFile) {
    const auto aFile = folder.getChildFile("notes.txt");
    ASSERT_TRUE(aFile.replaceWithText("notes"));
    // The parent of this target is a regular file, so no user can create it, whatever the
    // permissions.
    EXPECT_EQ(KitFileDialogs::finishExport(aFile.getChildFile("Dry Room.kit"), "Dry Room", kitText()),
              "Can't write the file");
    EXPECT_EQ(aFile.loadFileAsString(), "notes");

    const auto existing = folder.getChildFile("Dry Room.kit");
    ASSERT_TRUE(existing.replaceWithText("an older kit"));
    // The mode is changed before privileges are dropped, while the caller may still do so.
    // Dropping them matters when the tests run as root, for whom the mode bits would not block the
    // write. The scope ends after the export has returned its status.
    const auto exportUnprivileged = [&](const juce::File& target, mode_t folderMode) {
        EXPECT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), folderMode), 0);
        const UnprivilegedScope unprivileged;
        return KitFileDialogs::finishExport(target, "Dry Room", kitText());
    };

    // The same export succeeds once the folder is writable, so the failure is the folder's.
    EXPECT_EQ(exportUnprivileged(existing, 0555), "Can't write the file");
    EXPECT_EQ(existing.loadFileAsString(), "an older kit");
    // Mode 0777 lets the unprivileged user write to a folder that may belong to someone else.
    EXPECT_EQ(exportUnprivileged(folder.getChildFile("Open.kit"), 0777), "Exported Dry Room");
    // The three are notes.txt, "Dry Room.kit" and "Open.kit", so the failed exports left no
    // temporary file.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 3);
}

TEST_F(KitFilesTest, CancelledDialogsAnswerEmptyAndKeepTheLastFolder) {
    // A default-constructed File stands for a cancelled dialog, here and in the import below.
    EXPECT_EQ(KitFileDialogs::finishExport({}, "Dry Room", kitText()), "");

    const auto imported = KitFileDialogs::finishImport({});
    EXPECT_EQ(imported.fileName, "");
    EXPECT_EQ(imported.bytes.getSize(), 0u);
    EXPECT_EQ(imported.error, "");

    EXPECT_EQ(getLastFolder(), juce::File::getSpecialLocation(juce::File::userHomeDirectory));
}

TEST_F(KitFilesTest, ImportAnswersTheFileNameWithItsBytesUpToOneMebibyte) {
    struct Row {
        const char* name;
        size_t size;
        bool readable;
    };
    // The last two rows sit on either side of the limit: exactly maxFileBytes is read, one byte
    // more is refused.
    const Row rows[] = {
        {"Dry Room.kit", 300, true},
        {"groove.tmbrpreset", (size_t)kitfiles::maxFileBytes, true},
        {"huge.kit", (size_t)kitfiles::maxFileBytes + 1, false},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        juce::MemoryBlock bytes(row.size);

        // Repeats a to z, so index 0 and index 26 both hold 'a'. Lost or shifted bytes would show
        // in the comparison, which a constant fill could hide.
        for (size_t i = 0; i < row.size; ++i) static_cast<char*>(bytes.getData())[i] = (char)('a' + i % 26);

        const auto file = folder.getChildFile(row.name);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        // Reset for each row; otherwise the folder stored by an earlier row would satisfy the last
        // check.
        setLastFolder(juce::File::getSpecialLocation(juce::File::userHomeDirectory));

        const auto imported = KitFileDialogs::finishImport(file);

        EXPECT_EQ(imported.fileName, row.name);
        EXPECT_EQ(imported.error, row.readable ? "" : "Can't read the file");
        // A refused file yields no bytes at all, not its first mebibyte.
        EXPECT_EQ(imported.bytes, row.readable ? bytes : juce::MemoryBlock());
        EXPECT_EQ(getLastFolder(), folder);
    }
}

TEST_F(KitFilesTest, ImportOfAMissingFileCannotBeRead) {
    const auto imported = KitFileDialogs::finishImport(folder.getChildFile("gone.kit"));

    // The name is reported even on failure, so an error can be told apart from a cancel, which has
    // neither name nor error.
    EXPECT_EQ(imported.fileName, "gone.kit");
    EXPECT_EQ(imported.bytes.getSize(), 0u);
    EXPECT_EQ(imported.error, "Can't read the file");
    // The folder is remembered although nothing could be read from it.
    EXPECT_EQ(getLastFolder(), folder);
}
