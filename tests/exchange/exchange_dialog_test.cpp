// The "exchange" commands as the page sends them, through JUCE's own file chooser window:
// default names and the last folder, the extension rule, one command at a time, cancelling,
// the read limit, failed writes, the loop render and closing the editor in the middle of it.
#include "exchange/FilesSettings.h"
#include "exchange/KitFiles.h"
#include "exchange/PresetFiles.h"

#include "../support/busy_processor.h"
#include "../support/lane_edit.h"
#include "../support/unprivileged_scope.h"
#include "exchange_fixture.h"

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace exchange_test;

// Each test drives FileExchange::handleCommand with an array holding a command name and its
// arguments, and a Reply object collects what comes back. Dialogs can only be answered while the
// message loop runs, so the steps go through runSteps; the fixture's run() covers commands that
// answer or open their dialog at once, and DialogAnswerer covers "wav", whose dialog appears
// later. The tests then compare the reply text, the dialog's title and suggested file, and the
// bytes on disk. Last-folder state is shared between FileExchange instances, so SetUp points it at
// a fresh folder before each fixture test.
juce::Array<juce::var> args(std::initializer_list<juce::var> values) { return juce::Array<juce::var>(values); }

// A disk that fills up after 100 bytes: writes beyond that fail as on a full disk.
struct FullDiskScope {
    // The limit applies to the size of each file this process writes, not to the disk as a whole,
    // so keep the scope's life short.
    FullDiskScope() {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Crossing the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with an error that the code under test can report.
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Lowers the soft limit and leaves the hard one as it was, so the destructor may raise it
        // again without special rights.
        small.rlim_cur = 100;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    // Undoes the constructor in reverse: the limit goes back up before the signal gets its old
    // handling, so no write can meet the low limit with the default action in place.
    ~FullDiskScope() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

class ExchangeDialogTest : public MessageLoopTest {
protected:
    void SetUp() override {
        if (!windowManagerAtoms.created) GTEST_SKIP() << "no X display: run under xvfb-run -a";
        folder = freshFolder("exchange files");
        setLastFolder(folder);
    }

    // Deleting entries needs write permission on the folder holding them. A test that makes the
    // folder read-only may end before it restores the mode, so the mode is set again here first.
    void TearDown() override {
        ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
        folder.deleteRecursively();
    }

    // Sends one command and answers its dialog with a typed name (empty: cancel). Returns the
    // reply; the dialog's title and suggested file are kept for the test to check.
    juce::var run(FileExchange& files, const juce::Array<juce::var>& command, const juce::String& typed,
                  std::function<void()> beforeAnswer = {}) {
        Reply reply;
        runSteps([&] {
            files.handleCommand(command, reply.catcher(true));
            // A command answered without a dialog has nothing to wait for, so the loop is stopped
            // by hand. The title, suggested and shownFolder members then keep their values from an
            // earlier run.
            if (reply.calls > 0) {
                stopLoop();
                return;
            }
            auto* box = openDialog();
            ASSERT_NE(box, nullptr);
            title = box->getName();
            // Must be read before answerDialog, which enters the typed name and closes the choice.
            suggested = browserIn(*box)->getSelectedFile(0);
            shownFolder = browserIn(*box)->getRoot();
            // Runs with the dialog already open, so a restriction set up here, such as a file size
            // limit, hits the write that follows the answer and not the opening of the window.
            if (beforeAnswer) beforeAnswer();
            answerDialog(typed, typed.isNotEmpty());
        });
        EXPECT_EQ(reply.calls, 1);
        return reply.value;
    }

    juce::File folder;
    juce::String title;
    juce::File suggested, shownFolder;
    TamboroProcessor processor;
    // Holds a reference to the processor, so it is declared after it: members are destroyed in
    // reverse order and the processor outlives it.
    FileExchange files{processor, nullptr};
};

}  // namespace

TEST(FileExchangeNames, TempoTextAndReplies) {
    struct Row {
        double bpm;
        const char* text;
    };
    // Tempos are rounded to one decimal and a trailing ".0" is dropped: 119.97 and 120.04 both
    // round to 120.0 and give "120", while 120.06 gives "120.1".
    for (const auto& row : {Row{120.0, "120"}, Row{119.97, "120"}, Row{120.04, "120"}, Row{97.5, "97.5"},
                            Row{120.06, "120.1"}, Row{6.0, "6"}})
        EXPECT_EQ(formatBpm(row.bpm), row.text) << row.bpm;
    const auto reply = makeMessageReply("Saved");
    EXPECT_EQ(juce::JSON::toString(reply, true), "{\"msg\": \"Saved\"}");
}

TEST_F(ExchangeDialogTest, PresetSavedUnderTheDefaultNameLoadsIntoAnotherInstrument) {
    makeBusy(processor);
    scrambleParameters(processor, 3);

    EXPECT_EQ(replyText(run(files, args({"presetSave"}), "Tamboro preset.tmbrpreset")), "Saved");
    EXPECT_EQ(title, "Save preset");
    EXPECT_EQ(suggested, folder.getChildFile("Tamboro preset.tmbrpreset"));
    const auto saved = folder.getChildFile("Tamboro preset.tmbrpreset");
    EXPECT_EQ(saved.loadFileAsString(), presetToXml(processor));
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1) << "no temporary left";

    TamboroProcessor other;
    // A second service on a second processor. Its dialog still opens in the folder used above,
    // because the last folder does not belong to one instance.
    FileExchange otherFiles(other, nullptr);
    const auto reply = run(otherFiles, args({"presetLoad"}), saved.getFileName());
    EXPECT_EQ(title, "Load preset");
    EXPECT_EQ(shownFolder, folder);
    EXPECT_EQ(replyText(reply), "Loaded");
    EXPECT_TRUE(static_cast<bool>(reply["reload"]));
    EXPECT_EQ(presetText(other), presetText(processor));
}

TEST_F(ExchangeDialogTest, SavedFilesGetTheCommandsExtension) {
    struct Row {
        const char* typed;
        const char* written;
    };
    // The extension is appended unless the name already ends with it in any letter case. Whatever
    // follows the last dot is kept: in "Groove 97.5 BPM" the dot belongs to the tempo, so nothing
    // may be cut there.
    const Row rows[] = {{"take", "take.tmbrsound"},
                        {"take.old", "take.old.tmbrsound"},
                        {"Groove 97.5 BPM", "Groove 97.5 BPM.tmbrsound"},
                        {"Kick.TMBRSOUND", "Kick.TMBRSOUND"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(replyText(run(files, args({"soundSave", 0}), row.typed)), "Saved");
        EXPECT_EQ(title, "Save sound");
        EXPECT_EQ(suggested.getFileName(), "Tamboro Bass Drum.tmbrsound");
        EXPECT_TRUE(folder.getChildFile(row.written).existsAsFile());
        EXPECT_EQ(folder.getChildFile(row.written).loadFileAsString(), soundToXml(processor, 0));
        folder.getChildFile(row.written).deleteFile();
    }
    // A file the typed name does not name is never overwritten.
    const auto bystander = folder.getChildFile("take.tmbrsound");
    ASSERT_TRUE(bystander.replaceWithText("keep"));
    // If ".old" were replaced instead of kept, this save would land on take.tmbrsound and destroy
    // the bystander.
    EXPECT_EQ(replyText(run(files, args({"soundSave", 0}), "take.old")), "Saved");
    EXPECT_EQ(bystander.loadFileAsString(), "keep");
    EXPECT_EQ(getLastFolder(), folder);
}

TEST_F(ExchangeDialogTest, OneCommandAtATimeAndCancellingFreesTheService) {
    Reply first, busy;
    runSteps([&] {
        files.handleCommand(args({"presetLoad"}), first.catcher(true));
        ASSERT_NE(openDialog(), nullptr);
        // The busy check comes before the command is looked at, so even an unknown name answers
        // "Busy" while the first dialog is open.
        for (const char* command :
             {"presetSave", "presetLoad", "soundSave", "soundLoad", "midiExport", "midiImport", "wav", "nonsense"}) {
            files.handleCommand(args({command, 0}), busy.catcher());
            EXPECT_EQ(busy.text(), "Busy") << command;
        }
        answerDialog({}, false);
    });
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.text(), "");
    EXPECT_EQ(busy.calls, 8);

    // Free again: commands that need no dialog answer empty at once.
    for (const auto& command : {args({}), args({"soundSave"}), args({"soundSave", 14}), args({"soundSave", -1}),
                                args({"presetsave"}), args({"unknown", 3})}) {
        Reply reply;
        // Called outside runSteps, so the reply has to arrive before handleCommand returns.
        files.handleCommand(command, reply.catcher());
        EXPECT_EQ(reply.calls, 1);
        EXPECT_EQ(reply.text(), "");
        // The message is the only property, so a page reading the reply finds no "reload" or "seq"
        // in it.
        EXPECT_EQ(reply.value.getDynamicObject()->getProperties().size(), 1);
        EXPECT_EQ(openDialog(), nullptr);
    }

    // Every open dialog cancelled answers empty and leaves the last folder alone.
    const auto elsewhere = freshFolder("elsewhere");
    setLastFolder(elsewhere);
    for (const char* command : {"soundLoad", "midiImport", "midiExport"}) {
        EXPECT_EQ(replyText(run(files, args({command}), {})), "") << command;
        EXPECT_EQ(shownFolder, elsewhere);
    }
    // These values come from the last command of the loop, so "midiExport" has to stay at the end
    // of the list.
    EXPECT_EQ(title, "Export MIDI");
    EXPECT_EQ(suggested.getFileName(), "Tamboro pattern 120 BPM.mid");
    EXPECT_EQ(getLastFolder(), elsewhere);
}

TEST_F(ExchangeDialogTest, OpensReadFilesUpToFourMebibytes) {
    const auto text = presetToXml(processor);
    // Pads the preset with trailing spaces, one byte each, to exactly the wanted size. The content
    // stays loadable, so only the size separates the two files: 4 * 1024 * 1024 = 4194304 bytes is
    // accepted and one byte more is refused. The preset text must be shorter than the requested
    // size.
    const auto padded = [&](juce::int64 size) {
        juce::MemoryBlock bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
        bytes.append(
            juce::String::repeatedString(" ", static_cast<int>(size - static_cast<juce::int64>(bytes.getSize())))
                .toRawUTF8(),
            static_cast<size_t>(size) - bytes.getSize());
        return bytes;
    };
    const auto exact = folder.getChildFile("exact.tmbrpreset"), over = folder.getChildFile("over.tmbrpreset");
    ASSERT_TRUE(exact.replaceWithData(padded(4194304).getData(), 4194304));
    ASSERT_TRUE(over.replaceWithData(padded(4194305).getData(), 4194305));

    EXPECT_EQ(replyText(run(files, args({"presetLoad"}), exact.getFileName())), "Loaded");
    EXPECT_EQ(replyText(run(files, args({"presetLoad"}), over.getFileName())), "Can't read the file");
}

TEST_F(ExchangeDialogTest, FailedWritesAnswerCantWriteAndKeepTheOldFile) {
    const auto existing = folder.getChildFile("Tamboro pattern 120 BPM.mid");
    ASSERT_TRUE(existing.replaceWithText("an older pattern"));
    // The lanes are filled so that the exported file exceeds the 100 bytes FullDiskScope allows; a
    // smaller pattern would be written without an error.
    processor.sequencer.setLane(laneEdit(0, 0xffff));
    processor.sequencer.setLane(laneEdit(1, 0xffff, kDefaultRate, 64));

    // A full disk: the new file is larger than the space left.
    {
        // Created by the callback but owned out here, so the limit still holds when the write
        // happens and is lifted at the end of the block.
        std::unique_ptr<FullDiskScope> full;
        EXPECT_EQ(replyText(run(files, args({"midiExport"}), existing.getFileName(),
                                [&] { full = std::make_unique<FullDiskScope>(); })),
                  "Can't write the file");
    }
    EXPECT_EQ(existing.loadFileAsString(), "an older pattern");

    // A folder the user may not write to.
    ::chmod(folder.getFullPathName().toRawUTF8(), 0555);
    {
        // Root may write whatever the folder's mode says, so the mode alone would not make the
        // export fail in a test run as root.
        std::unique_ptr<UnprivilegedScope> unprivileged;
        EXPECT_EQ(replyText(run(files, args({"midiExport"}), existing.getFileName(),
                                [&] { unprivileged = std::make_unique<UnprivilegedScope>(); })),
                  "Can't write the file");
    }
    ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ(existing.loadFileAsString(), "an older pattern");

    // A name the system refuses (longer than any file name may be).
    EXPECT_EQ(replyText(run(files, args({"midiExport"}), juce::String::repeatedString("x", 300))),
              "Can't write the file");
    EXPECT_EQ(existing.loadFileAsString(), "an older pattern");
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1) << "no temporary left";

    // The same export succeeds where it may write.
    EXPECT_EQ(replyText(run(files, args({"midiExport"}), existing.getFileName())), "Saved");
    // Shows that the earlier failures came from the restrictions and not from the command or the
    // pattern.
    EXPECT_NE(existing.loadFileAsString(), "an older pattern");
}

TEST_F(ExchangeDialogTest, MidiImportAnswersThePatternForThePage) {
    mido("fixtures", folder);
    const auto reply = run(files, args({"midiImport"}), "plain-type0-96.mid");
    EXPECT_EQ(title, "Import MIDI");
    EXPECT_EQ(replyText(reply), "Imported");
    EXPECT_EQ(static_cast<int>(reply["seq"]["length"]), 16);
    EXPECT_EQ(static_cast<double>(reply["seq"]["bpm"]), 100.0);
    // The lane text has 64 characters although the pattern length is 16; here only the first step
    // is set.
    EXPECT_EQ(reply["seq"]["lanes"][3].toString(), "1" + juce::String::repeatedString("0", 63));
}

// Answers the next dialog once it appears (the loop's dialog opens only after the render).
struct DialogAnswerer final : juce::Timer {
    explicit DialogAnswerer(juce::String name) : typed(std::move(name)) { startTimer(5); }
    ~DialogAnswerer() override { stopTimer(); }
    void timerCallback() override {
        if (auto* box = openDialog()) {
            // Stopped before answering, so a later tick cannot answer the same dialog twice or
            // overwrite the recorded title.
            stopTimer();
            title = box->getName();
            suggested = browserIn(*box)->getSelectedFile(0);
            answerDialog(typed, typed.isNotEmpty());
        }
    }
    juce::String typed, title;
    juce::File suggested;
};

// A loop render shows it is busy until it answers, then offers the loop in a save dialog.
TEST_F(ExchangeDialogTest, WavRendersFirstThenOffersTheLoop) {
    processor.setPlayConfigDetails(0, 2, 48000.0, 512);
    processor.prepareToPlay(48000.0, 512);
    makeBusy(processor);

    Reply reply, busy;
    std::unique_ptr<DialogAnswerer> answerer;
    runSteps([&] {
        files.handleCommand(args({"wav", 2}), reply.catcher(true));
        // The command returns while the render is still pending; the service counts as busy from
        // this point, before any dialog exists.
        EXPECT_EQ(reply.calls, 0);
        EXPECT_EQ(openDialog(), nullptr) << "the dialog opens after the render";
        files.handleCommand(args({"presetSave"}), busy.catcher());
        EXPECT_EQ(busy.text(), "Busy");
        // Owned outside the lambda, because the dialog appears after this step has returned and
        // the recorded title is read once the loop has ended.
        answerer = std::make_unique<DialogAnswerer>("loop");
    });
    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(reply.text(), "Saved");
    EXPECT_EQ(answerer->title, "Export loop");
    EXPECT_EQ(answerer->suggested, folder.getChildFile("Tamboro loop 2 bars 120 BPM.wav"));

    const auto wav = folder.getChildFile("loop.wav");
    // Two bars of four beats at 120 BPM last 8 * 0.5 = 4 seconds, which at 48000 Hz is 192000
    // samples per channel.
    EXPECT_EQ(runTool({"sox", "--i", "-s", wav.getFullPathName()}).trim(), "192000");
    EXPECT_EQ(runTool({"sox", "--i", "-r", wav.getFullPathName()}).trim(), "48000");
    EXPECT_EQ(runTool({"sox", "--i", "-c", wav.getFullPathName()}).trim(), "2");
    EXPECT_EQ(runTool({"sox", "--i", "-e", wav.getFullPathName()}).trim(), "Floating Point PCM");
}

TEST_F(ExchangeDialogTest, WavBarCountIsKeptBetweenOneAndSixteen) {
    // A fast tempo keeps the renders short: even 16 bars are 64 beats of 0.2 seconds, or 12.8
    // seconds of audio.
    processor.sequencer.setBpm(300.0);
    struct Row {
        juce::Array<juce::var> command;
        const char* name;
    };
    // A missing count means one bar, 0 and -3 are raised to 1, and 40 is lowered to 16. The
    // suggested name shows the count in use, with "bar" in the singular for one.
    const Row rows[] = {{args({"wav"}), "Tamboro loop 1 bar 300 BPM.wav"},
                        {args({"wav", 0}), "Tamboro loop 1 bar 300 BPM.wav"},
                        {args({"wav", -3}), "Tamboro loop 1 bar 300 BPM.wav"},
                        {args({"wav", 3}), "Tamboro loop 3 bars 300 BPM.wav"},
                        {args({"wav", 40}), "Tamboro loop 16 bars 300 BPM.wav"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reply reply;
        std::unique_ptr<DialogAnswerer> answerer;
        runSteps([&] {
            files.handleCommand(row.command, reply.catcher(true));
            answerer = std::make_unique<DialogAnswerer>(juce::String());
        });
        EXPECT_EQ(reply.text(), "");  // cancelled
        EXPECT_EQ(answerer->suggested.getFileName(), row.name);
    }
}

// A host tempo so slow that 16 bars would last over ten minutes: nothing to offer.
TEST_F(ExchangeDialogTest, WavLongerThanTenMinutesAnswersCantRender) {
    processor.sequencer.hostPositionFlag = true;
    // With the host position flag set, the host's tempo counts: 16 bars are 64 beats of 10
    // seconds, 640 seconds in all and over the 600 allowed.
    processor.hostBpm = 6.0;
    Reply reply;
    runSteps([&] { files.handleCommand(args({"wav", 16}), reply.catcher(true)); });
    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(reply.text(), "Can't render");
    EXPECT_EQ(openDialog(), nullptr);

    // And the service is free again.
    Reply next;
    // Index 14 is out of range and gives an empty answer without a dialog; a service still held by
    // the failed render would answer "Busy" instead.
    files.handleCommand(args({"soundSave", 14}), next.catcher());
    EXPECT_EQ(next.calls, 1);
    EXPECT_EQ(next.text(), "");
}

// Closing the editor in the middle of a render: no reply, no dialog, the thread joined.
// (Runs under ThreadSanitizer.)
TEST(RenderThreadTest, ClosingTheEditorMidRenderCancelsAndJoins) {
    WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    TamboroProcessor processor;
    makeBusy(processor);
    processor.sequencer.setBpm(30.0);  // 16 bars last 128 s: the render is still running when the editor closes
    auto files = std::make_unique<FileExchange>(processor, nullptr);

    Reply reply, busy;
    files->handleCommand(args({"wav", 16}), reply.catcher());
    files->handleCommand(args({"midiExport"}), busy.catcher());
    EXPECT_EQ(busy.text(), "Busy");

    // Destroys the service from inside the message loop, with the render already under way. The
    // render thread must be finished when reset returns, since the processor it reads is destroyed
    // at the end of this test.
    juce::Timer::callAfterDelay(100, [&] { files.reset(); });
    pumpUntil([&] { return files == nullptr; }, 10000);
    pumpPosted();  // a reply posted before the editor closed would come now

    // Tells a completed close apart from a wait that merely ran out of time.
    EXPECT_EQ(files, nullptr);
    EXPECT_EQ(reply.calls, 0);
    EXPECT_EQ(openDialog(), nullptr);
}
