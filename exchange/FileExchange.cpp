/*
 * Runs one file command at a time for the page: it opens an asynchronous save or open dialog,
 * moves bytes between the file and the processor, and answers through a completion. Saves build
 * their bytes first and then ask for a name; loads read the chosen file and pass its bytes to a
 * handler that returns the reply. A loop render goes to a worker thread with its own copy of the
 * processor, comes back by a posted message and ends in the same save dialog. The busy flag keeps
 * commands apart, and the shared alive flag stops late callbacks from touching a destroyed
 * service.
 */
#include "exchange/FileExchange.h"

#include "exchange/FilesSettings.h"
#include "exchange/FileHelpers.h"
#include "exchange/LoopRender.h"
#include "exchange/MidiPatternFile.h"
#include "exchange/PresetFiles.h"
#include "processor/Kq8.h"
#include "processor/VelocityHex.h"

#include <cmath>
#include <system_error>

namespace {
constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::warnAboutOverwriting;
constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

constexpr const char* productName = "Tamboro";
constexpr const char* presetExtension = ".tmbrpreset";
constexpr const char* soundExtension = ".tmbrsound";
constexpr double defaultRenderRate = 44100.0;
constexpr int maxLoopBars = 16;

juce::String defaultName(const juce::String& rest) { return juce::String(productName) + " " + rest; }

juce::String wildcardFor(const char* extension) { return juce::String("*") + extension; }

// The fallback covers only a missing argument. One that is present but holds text without a number
// converts to 0, so the caller has to limit the range.
int intArgument(const juce::Array<juce::var>& args, int index, int fallback) {
    return index < args.size() ? (int)args.getReference(index) : fallback;
}

// The voice of "soundSave": a number, or text of a whole number; -1 when missing or anything else
// (null, other text, a boolean, an object), so that no dialog opens for a voice nobody named.
int voiceArgument(const juce::Array<juce::var>& args, int index) {
    if (index >= args.size()) return -1;

    const auto& value = args.getReference(index);

    if (value.isDouble()) {
        const auto number = (double)value;
        // The range test comes before the cast because converting an out-of-range double to int is
        // undefined. NaN fails the comparison and gives -1; a fraction is cut, so 2.7 names voice
        // 2.
        return number >= 0.0 && number < 2147483647.0 ? (int)number : -1;
    }

    if (!(value.isInt() || value.isInt64() || value.isString())) return -1;

    const auto text = value.toString().trim();
    // Nine digits at most, so the largest value, 999999999, fits an int. The digit test also
    // refuses negative integers, as the "-" of "-3" is not a digit.
    return text.isNotEmpty() && text.length() <= 9 && text.containsOnly("0123456789") ? text.getIntValue() : -1;
}

// Copies the text without its terminating zero, so an empty text gives an empty block, which
// saveWithChooser answers with "Nothing to save".
juce::MemoryBlock utf8Bytes(const juce::String& text) { return {text.toRawUTF8(), text.getNumBytesAsUTF8()}; }
}  // namespace

juce::var makeMessageReply(const juce::String& text) {
    // The object is reference-counted: release() hands it to the var, which then owns it. Callers
    // rely on the var holding a DynamicObject when they add further properties to the reply.
    auto reply = std::make_unique<juce::DynamicObject>();
    reply->setProperty("msg", text);
    return juce::var(reply.release());
}

juce::String formatBpm(double bpm) {
    const auto whole = std::round(bpm);

    // The limit matches rounding to one decimal, so no text ends in ".0": 120.04 gives "120",
    // while 97.52 is 0.48 away from 98 and gives "97.5".
    if (std::abs(bpm - whole) < 0.05) return juce::String((juce::int64)whole);

    return juce::String(bpm, 1);
}

//==============================================================================
struct FileExchange::RenderJob {
    // A plain pointer that may dangle once the render has ended; it is passed on to the result and
    // followed only after the alive flag has been checked on the message thread.
    FileExchange* service;
    quorvane::Kq8* live;
    // Points at the service's cancelRender member, which stays valid while the thread runs because
    // the destructor joins the thread before the members go.
    const std::atomic<bool>* cancel;
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<juce::AudioProcessor> copy;
    double sampleRate, bpm;
    int bars;
    Completion completion;
    juce::String fileName;
};

// Posted to the message thread when the render ends; carries the copy there to be destroyed.
struct FileExchange::RenderResult {
    FileExchange* service;
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<juce::MemoryBlock> wav;
    Completion completion;
    juce::String fileName;
    std::shared_ptr<juce::AudioProcessor> copy;
};

FileExchange::FileExchange(quorvane::Kq8& fileService, juce::Component* ownerEditor)
    : kq8(&fileService), editor(ownerEditor) {}

FileExchange::~FileExchange() {
    // Cleared before anything else, so that a dialog callback or a posted render result that runs
    // from now on returns without using this object.
    alive->store(false);
    cancelRender = true;

    // Blocks the message thread until the render stops. A result posted just before is still
    // delivered later; it then frees its copy and gives no answer.
    if (renderThread.joinable()) renderThread.join();

    chooser.reset();
    // Drops only this object's reference; callbacks and results that captured the flag keep it
    // alive and read false from it.
    alive.reset();
}

void FileExchange::handleCommand(const juce::Array<juce::var>& args, Completion completion) {
    const auto command = args.isEmpty() ? juce::String() : args.getReference(0).toString();

    // A plain bool is enough because it is read and written on the message thread only. The test
    // comes before the command is looked at, so an unknown command is also answered "Busy".
    if (busy) {
        completion(makeMessageReply("Busy"));
        return;
    }

    if (command == "presetSave") {
        // The preset text is built before the dialog opens, so the file holds the state at the
        // time of the command, not at the time the user confirms the name.
        saveWithChooser("Save preset", defaultName(juce::String("preset") + presetExtension),
                        wildcardFor(presetExtension), utf8Bytes(presetToXml(*kq8)), completion);
    } else if (command == "presetLoad") {
        openWithChooser(
            "Load preset", wildcardFor(presetExtension),
            [this](const juce::MemoryBlock& bytes) { return applyPresetFile(bytes); }, completion);
    } else if (command == "soundSave") {
        const auto voice = voiceArgument(args, 1);

        if (voice < 0 || voice >= kq8->getNumVoices()) {
            completion(makeMessageReply({}));
            return;
        }

        saveWithChooser("Save sound", defaultName(kq8->getVoiceName(voice) + soundExtension),
                        wildcardFor(soundExtension), utf8Bytes(soundToXml(*kq8, voice)), completion);
    } else if (command == "soundLoad") {
        openWithChooser(
            "Load sound", wildcardFor(soundExtension),
            [this](const juce::MemoryBlock& bytes) { return applySoundFile(bytes); }, completion);
    } else if (command == "midiExport") {
        // One snapshot supplies both the notes and the tempo in the file name, and the note map
        // setting is read once, so all lanes are exported with the same map.
        const auto snapshot = kq8->getPatternSnapshot();
        const auto gm = kq8->isGmNoteMapOn();
        auto bytes = patternToMidi(snapshot, [this, gm](int lane) { return kq8->getNoteForVoice(lane, gm); });
        saveWithChooser("Export MIDI", defaultName("pattern " + formatBpm(snapshot.bpm) + " BPM.mid"), "*.mid",
                        std::move(bytes), completion);
    } else if (command == "midiImport") {
        openWithChooser(
            "Import MIDI", "*.mid;*.midi", [this](const juce::MemoryBlock& bytes) { return applyMidiFile(bytes); },
            completion);
    } else if (command == "wav") {
        startRender(args, completion);
    } else {
        completion(makeMessageReply({}));
    }
}

void FileExchange::saveWithChooser(const juce::String& title, const juce::String& defaultFileName,
                                   const juce::String& wildcard, juce::MemoryBlock data, Completion completion) {
    // Answered before busy is set, so this early return has nothing to undo.
    if (data.isEmpty()) {
        completion(makeMessageReply("Nothing to save"));
        return;
    }

    // Takes what follows the "*", so "*.wav" gives ".wav". The wildcard must therefore be a single
    // pattern here, unlike the list used for MIDI import. The extension test below ignores case:
    // "take" becomes "take.wav", but "take.WAV" stays as typed.
    const auto extension = wildcard.fromFirstOccurrenceOf("*", false, false);
    // Kept in a member because the chooser must outlive this call: destroying it closes the
    // dialog.
    chooser = std::make_unique<juce::FileChooser>(title, getLastFolder().getChildFile(defaultFileName), wildcard, true,
                                                  false, nullptr);
    busy = true;

    // Shared, so the callback can be copied without copying a whole rendered loop.
    const auto bytes = std::make_shared<const juce::MemoryBlock>(std::move(data));

    chooser->launchAsync(saveFlags, [this, token = alive, bytes, completion, extension](const juce::FileChooser& done) {
        // Must stay ahead of any use of a member: the token is a copy of the shared flag, so it
        // can be read even when this object is gone.
        if (!token->load()) return;

        busy = false;
        auto file = done.getResult();

        // An empty File is how the chooser reports a cancelled dialog.
        if (file == juce::File()) {
            completion(makeMessageReply({}));
            return;
        }

        // The extension is added, never swapped for another one: replacing it would turn a
        // typed "take.old" into an existing "take<ext>" that the dialog never warned about, and
        // cut a name like "Groove 97.5 BPM" at its full stop.
        if (!file.hasFileExtension(extension)) file = file.getSiblingFile(file.getFileName() + extension);

        // Remembered before the write, so the next dialog opens in this folder even when the write
        // fails.
        setLastFolder(file.getParentDirectory());
        const auto written = filehelpers::replaceWithData(file, bytes->getData(), bytes->getSize());
        completion(makeMessageReply(written ? "Saved" : "Can't write the file"));
    });
}

void FileExchange::openWithChooser(const juce::String& title, const juce::String& wildcard, Handler handler,
                                   Completion completion) {
    chooser = std::make_unique<juce::FileChooser>(title, getLastFolder(), wildcard, true, false, nullptr);
    busy = true;

    chooser->launchAsync(openFlags, [this, token = alive, handler, completion](const juce::FileChooser& done) {
        if (!token->load()) return;

        busy = false;
        const auto file = done.getResult();

        if (file == juce::File()) {
            completion(makeMessageReply({}));
            return;
        }

        setLastFolder(file.getParentDirectory());
        juce::MemoryBlock bytes;

        // A refused file never reaches the handler, which can thus count on having the complete
        // contents.
        if (!filehelpers::readFile(file, bytes, maxExchangeFileBytes)) {
            completion(makeMessageReply("Can't read the file"));
            return;
        }

        completion(handler(bytes));
    });
}

//==============================================================================
juce::var FileExchange::applyPresetFile(const juce::MemoryBlock& bytes) {
    const auto error = applyPresetText(*kq8, filehelpers::textFromBytes(bytes));

    if (error.isNotEmpty()) return makeMessageReply(error);

    auto reply = makeMessageReply("Loaded");
    // The extra property is added on success only; an error reply carries nothing but its text.
    reply.getDynamicObject()->setProperty("reload", true);
    return reply;
}

juce::var FileExchange::applySoundFile(const juce::MemoryBlock& bytes) {
    juce::String error;
    int voice = -1;
    applySoundXml(error, *kq8, filehelpers::textFromBytes(bytes), voice);

    if (error.isNotEmpty()) return makeMessageReply(error);

    auto reply = makeMessageReply("Loaded");
    reply.getDynamicObject()->setProperty("voice", voice);
    return reply;
}

juce::var FileExchange::applyMidiFile(const juce::MemoryBlock& bytes) {
    const auto snapshot = kq8->getPatternSnapshot();
    // The lane count and step capacity of the current pattern are passed along as the bounds for
    // the import. The result is not applied to the processor here but travels back in the reply's
    // "seq" property.
    const auto imported = midiToPattern(bytes, (int)snapshot.lanes.size(), snapshot.capacity, kq8->isGmNoteMapOn(),
                                        [this](int note, bool gm) { return kq8->getVoiceForNote(note, gm); });

    if (imported.error.isNotEmpty()) return makeMessageReply(imported.error);

    juce::Array<juce::var> lanes, vels;

    // Each lane becomes one text with one character per step, so a step value of 2 is written as
    // "2"; this needs values from 0 to 9. The velocities are read at the same lane index and must
    // have an entry for each lane of steps.
    for (size_t lane = 0; lane < imported.steps.size(); ++lane) {
        juce::String steps;
        steps.preallocateBytes(imported.steps[lane].size());

        for (const auto step : imported.steps[lane])
            steps << juce::String::charToString((juce::juce_wchar)('0' + step));

        lanes.add(steps);
        vels.add(velocityHex(imported.velocities[lane].data(), (int)imported.velocities[lane].size()));
    }

    auto seq = std::make_unique<juce::DynamicObject>();
    seq->setProperty("lanes", lanes);
    seq->setProperty("vels", vels);
    seq->setProperty("length", imported.length);

    // With the host's tempo in use the pattern's own tempo would not be heard.
    if (imported.tempo > 0.0 && !kq8->isHostTempoInUse()) seq->setProperty("bpm", imported.tempo);

    auto reply = makeMessageReply("Imported");
    reply.getDynamicObject()->setProperty("seq", juce::var(seq.release()));
    return reply;
}

//==============================================================================
void FileExchange::startRender(const juce::Array<juce::var>& args, Completion completion) {
    // A missing count gives 1 bar, 0 or a negative one is raised to 1, and 40 is cut to 16.
    const auto bars = juce::jlimit(1, maxLoopBars, intArgument(args, 1, 1));
    const auto bpm = kq8->getPatternSnapshot().bpm;
    const auto liveRate = kq8->getAudioProcessor().getSampleRate();
    // A processor that has not been prepared yet reports a rate of 0, which could not be rendered
    // with.
    const auto sampleRate = liveRate > 0.0 ? liveRate : defaultRenderRate;

    std::shared_ptr<juce::AudioProcessor> copy;

    try {
        copy = kq8->createRenderClone(bpm);
    } catch (const std::exception&) {}

    // Reached both when no copy was returned and when making it threw a standard exception. Busy
    // is not set yet, so the next command is accepted.
    if (copy == nullptr) {
        completion(makeMessageReply("Can't render"));
        return;
    }

    const auto fileName =
        defaultName("loop " + juce::String(bars) + (bars == 1 ? " bar " : " bars ") + formatBpm(bpm) + " BPM.wav");
    busy = true;
    cancelRender = false;

    // The previous render has already posted its result, or busy would have refused this command,
    // but its thread stays joinable until joined. Assigning a new thread over a joinable one would
    // terminate the program.
    if (renderThread.joinable()) renderThread.join();

    // The completion is copied into the job, not moved, because the catch block below still needs
    // it when no thread can be started.
    auto job = std::make_unique<RenderJob>(
        RenderJob{this, kq8, &cancelRender, alive, copy, sampleRate, bpm, bars, completion, fileName});
    copy.reset();  // the job holds the only reference from here on

    try {
        renderThread = std::thread(&FileExchange::renderJob, std::move(job));
    } catch (const std::system_error&) {
        // The job, and the copy with it, is destroyed here on the message thread.
        busy = false;
        completion(makeMessageReply("Can't render"));
    }
}

// Render thread: touches only the job, the copy, the live processor's stopRenderClone and the
// cancel flag.
void FileExchange::renderJob(std::unique_ptr<RenderJob> job) {
    const auto loop = renderPatternLoop(*job->live, *job->copy, job->sampleRate, job->bpm, job->bars, job->cancel);
    // The copy moves from the job into the result, since the job is destroyed on this thread when
    // the function returns and the copy must not go with it.
    auto result = std::make_shared<RenderResult>(
        RenderResult{job->service, job->alive, std::make_shared<juce::MemoryBlock>(encodeWav(loop, job->sampleRate)),
                     std::move(job->completion), job->fileName, std::move(job->copy)});
    juce::MessageManager::callAsync([result] { renderFinished(*result); });
}

void FileExchange::renderFinished(RenderResult& result) {
    // Released explicitly and before the alive check: the render thread may still hold its own
    // reference to the result for a moment, and could otherwise be the one to destroy the copy.
    // This way it is freed here even when the service is gone.
    result.copy.reset();

    if (!result.alive->load()) return;

    auto& service = *result.service;
    // Cleared for the failure reply below. On success saveWithChooser sets it again within the
    // same message, so no command can slip in between.
    service.busy = false;

    if (result.wav->isEmpty()) {
        result.completion(makeMessageReply("Can't render"));
        return;
    }

    service.saveWithChooser("Export loop", result.fileName, "*.wav", std::move(*result.wav),
                            std::move(result.completion));
}
