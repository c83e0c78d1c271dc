// The kit dialogs as the user meets them: JUCE's own file chooser window (this machine has no
// zenity or kdialog), driven through its components. Needs an X display (xvfb-run -a).

#include "exchange/FilesSettings.h"
#include "exchange/KitFileDialogs.h"
#include "exchange/KitFiles.h"

#include "../support/file_chooser.h"
#include "../support/gui_session.h"

#include <gtest/gtest.h>

namespace {
// The colon and question mark are there on purpose: the kit keeps them in its name while the
// suggested file name may not.
juce::String kitText() { return kitfiles::toJson("My:Kit?", {{"bd_tune", 64.0f}}); }

// The count separates a single answer from none or a repeated one, which the other fields alone
// could not show.
struct ImportReply {
    int calls = 0;
    juce::String fileName;
    juce::MemoryBlock bytes;
    juce::String error;
};

struct ExportReply {
    int calls = 0;
    juce::String status;
};

// The tests call runSteps once each, so no loop has to start again after this stop.
void stopLoop() { juce::MessageManager::getInstance()->stopDispatchLoop(); }

// Each test runs its steps on a message loop of its own, which a step ends with stopLoop().
class KitDialogTest : public ::testing::Test {
protected:
    // A skip returns from SetUp at once and the test body is not run; TearDown then finds no
    // folder to delete, which does no harm.
    void SetUp() override {
        if (!gui.hasDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run -a";

        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory());
        // The dialogs open in the remembered folder, so this decides where the suggested, typed
        // and chosen files below are looked for.
        setLastFolder(folder);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The first step is queued before the loop starts and so runs inside it, as the dialogs need.
    // The call returns when a step or the watchdog stops the loop, which is why steps may capture
    // the test's local variables by reference.
    void runSteps(std::function<void()> firstStep) {
        juce::MessageManager::callAsync(std::move(firstStep));
        juce::MessageManager::getInstance()->runDispatchLoop();
        ASSERT_FALSE(watchdog.fired) << "the dialog never answered";
    }

    // Ends a loop that would otherwise wait for an answer that never comes.
    struct Watchdog final : juce::Timer {
        // The 20 seconds start when the fixture is built, and cover the whole test rather than
        // each step.
        Watchdog() { startTimer(20000); }
        // Stopped while the derived object is still whole, so no callback can reach a partly
        // destroyed timer.
        ~Watchdog() override { stopTimer(); }
        void timerCallback() override {
            // Set before the loop ends, because runSteps reads it right after the loop returns to
            // tell a timeout from a normal stop.
            fired = true;
            stopTimer();
            stopLoop();
        }
        bool fired = false;
    };

    // Declared before the watchdog and so destroyed after it: the timer starts and stops within
    // the session's lifetime.
    GuiSession gui;
    Watchdog watchdog;
    juce::File folder{juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("dialog kits")};
};
}  // namespace

TEST_F(KitDialogTest, ExportSuggestsTheSafeNameAndOneDialogAtATimeIsOpen) {
    KitFileDialogs dialogs;
    ExportReply exported, secondExport;
    ImportReply imported;

    runSteps([&] {
        dialogs.exportKit("My:Kit?", kitText(), [&](const juce::String& status) {
            ++exported.calls;
            exported.status = status;
            stopLoop();
        });

        auto* box = openDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), "Export kit");
        // The last folder plus the cleaned name: in "My:Kit?" the colon and the question mark each
        // become a dash, giving "My-Kit-", and ".kit" is added.
        EXPECT_EQ(browserIn(*box)->getSelectedFile(0), folder.getChildFile("My-Kit-.kit"));

        // Both kinds of kit dialog answer "Busy" at once while one is open.
        dialogs.exportKit("Other", kitText(), [&](const juce::String& status) {
            ++secondExport.calls;
            secondExport.status = status;
        });
        dialogs.importKit("*.tmbrpreset",
                          [&](const juce::String& name, const juce::MemoryBlock& bytes, const juce::String& error) {
                              // Rebuilds the whole reply with the old count plus one, so a second
                              // answer would show as 2.
                              imported = {imported.calls + 1, name, bytes, error};
                          });
        // Checked inside the same step, before the loop can deliver anything: the refusals must
        // arrive during the calls themselves.
        EXPECT_EQ(secondExport.calls, 1);
        EXPECT_EQ(secondExport.status, "Busy");
        EXPECT_EQ(imported.calls, 1);
        EXPECT_EQ(imported.fileName, "");
        EXPECT_EQ(imported.bytes.getSize(), 0u);
        EXPECT_EQ(imported.error, "Busy");

        // Confirms the first dialog, which must still work after the two refused requests.
        answerDialog("Typed", true);
    });

    EXPECT_EQ(exported.calls, 1);
    // The status names the kit as passed to exportKit, not the file name typed by the user.
    EXPECT_EQ(exported.status, "Exported My:Kit?");
    EXPECT_EQ(folder.getChildFile("Typed.kit").loadFileAsString(), kitText().removeCharacters("\r"));
    EXPECT_EQ(secondExport.calls, 1);
}

TEST_F(KitDialogTest, ImportOpensInTheLastFolderAndAnswersTheChosenFile) {
    const auto source = folder.getChildFile("Dry Room.kit");
    ASSERT_TRUE(source.replaceWithText(kitText()));
    KitFileDialogs dialogs;
    ImportReply imported;

    runSteps([&] {
        dialogs.importKit("*.tmbrpreset",
                          [&](const juce::String& name, const juce::MemoryBlock& bytes, const juce::String& error) {
                              imported = {imported.calls + 1, name, bytes, error};
                              stopLoop();
                          });

        auto* box = openDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), "Import kit");
        // Import takes its starting folder from the same setting as export.
        EXPECT_EQ(browserIn(*box)->getRoot(), folder);

        answerDialog(source.getFileName(), true);
    });

    // The expected bytes are read from the disk, so the comparison does not depend on how
    // replaceWithText stored the line ends.
    juce::MemoryBlock expected;
    ASSERT_TRUE(source.loadFileAsData(expected));
    EXPECT_EQ(imported.calls, 1);
    EXPECT_EQ(imported.fileName, "Dry Room.kit");
    EXPECT_EQ(imported.bytes, expected);
    EXPECT_EQ(imported.error, "");
}

TEST_F(KitDialogTest, CancellingAnswersEmptyAndFreesTheDialogsForTheNextRequest) {
    KitFileDialogs dialogs;
    ExportReply exported;
    ImportReply imported;

    runSteps([&] {
        dialogs.exportKit("Dry Room", kitText(), [&](const juce::String& status) {
            exported = {exported.calls + 1, status};

            // Queued instead of called directly, so the second request starts after the first
            // answer's callback has returned.
            juce::MessageManager::callAsync([&] {
                dialogs.importKit("*.tmbrpreset", [&](const juce::String& name, const juce::MemoryBlock& bytes,
                                                      const juce::String& error) {
                    imported = {imported.calls + 1, name, bytes, error};
                    stopLoop();
                });

                answerDialog({}, false);
            });
        });

        // Starts the chain: this cancel delivers the export's empty answer, which queues the
        // import, whose own cancel stops the loop.
        answerDialog({}, false);
    });

    EXPECT_EQ(exported.calls, 1);
    // An empty status is how a cancel differs from "Busy", an error or "Exported ...".
    EXPECT_EQ(exported.status, "");
    EXPECT_EQ(imported.calls, 1);
    EXPECT_EQ(imported.fileName, "");
    EXPECT_EQ(imported.bytes.getSize(), 0u);
    EXPECT_EQ(imported.error, "");
    // Neither cancelled request may leave a file behind, hidden ones included.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F(KitDialogTest, DestroyedDialogsNeverAnswer) {
    int replies = 0;
    const auto count = [&replies](const juce::String&) { ++replies; };

    runSteps([&] {
        // Destroyed while its dialog is open.
        auto open = std::make_unique<KitFileDialogs>();
        open->exportKit("Dry Room", kitText(), count);
        ASSERT_NE(openDialog(), nullptr);
        open.reset();
        // Destroying the owner also closes its window, so no dialog is left without anyone to
        // answer.
        EXPECT_EQ(openDialog(), nullptr);

        // Destroyed after the user confirmed, before the answer was delivered.
        auto confirmed = std::make_unique<KitFileDialogs>();
        confirmed->exportKit("Dry Room", kitText(), count);
        answerDialog("Typed", true);
        // Still in the same step as the confirmation, so the loop has had no chance to deliver the
        // answer.
        confirmed.reset();

        // No callback is expected to end this loop, so a timer does. The half second gives a stray
        // answer time to arrive and be counted.
        juce::Timer::callAfterDelay(500, stopLoop);
    });

    EXPECT_EQ(replies, 0);
    // The file is missing even though the user confirmed, so destroying the dialogs in time also
    // prevents the write.
    EXPECT_FALSE(folder.getChildFile("Typed.kit").exists());
}
