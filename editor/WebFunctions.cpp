// The page's web functions. Each runs on the message thread, reads its arguments by position,
// does nothing with too few, converts instead of rejecting, clamps numbers, and calls its
// completion exactly once ("kits" export/import and "exchange" answer later, and never after
// the editor is gone).
#include "editor/TamboroEditor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "editor/RhythmLanes.h"
#include "editor/UiSettings.h"
#include "editor/VoicePreview.h"
#include "exchange/UpdateCheck.h"
#include "processor/TamboroProcessor.h"

namespace webargs {
// NaN becomes 0 here, which keeps it out of later clamps and integer casts but also hides it. A
// handler that must ignore NaN therefore tests the raw value before calling this. Infinities pass
// through unchanged.
double toDouble(const juce::var& value) {
    const auto d = (double)value;
    return std::isnan(d) ? 0.0 : d;
}

juce::int64 toInt64(const juce::var& value) {
    // Integers skip the double, which holds whole numbers exactly only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    if (value.isInt() || value.isInt64() || value.isBool()) return (juce::int64)value;

    // Read through a double, so texts and numbers far beyond 64 bits saturate instead of
    // overflowing.
    const auto d = toDouble(value);
    constexpr auto limit = 9223372036854775807.0;  // 2^63, the first double beyond int64

    // The test needs >= because 2^63 itself is one past the largest int64, and casting it would be
    // undefined behaviour.
    if (d >= limit) return std::numeric_limits<juce::int64>::max();

    // -2^63 does fit in an int64, so for that exact value this returns what the cast would give.
    if (d <= -limit) return std::numeric_limits<juce::int64>::min();

    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return (juce::int64)d;
}

// Saturates where a plain cast would wrap: 4294967297 (2^32 + 1) gives 2147483647, not 1.
int toInt(const juce::var& value) {
    return (int)juce::jlimit((juce::int64)std::numeric_limits<int>::min(), (juce::int64)std::numeric_limits<int>::max(),
                             toInt64(value));
}

// A missing argument reads as empty text, so a caller cannot tell it from an empty one that the
// page sent.
juce::String argumentAsString(const juce::Array<juce::var>& args, int index) {
    return juce::isPositiveAndBelow(index, args.size()) ? args[index].toString() : juce::String();
}

// Reads an optional sign and the digits after any leading white space, and stops at the first
// other character: " -12px" gives -12, "1.5" gives 1, and a text without leading digits gives 0.
int leadingInt(const juce::String& text) {
    auto p = text.getCharPointer();

    while (!p.isEmpty() && juce::CharacterFunctions::isWhitespace(*p)) ++p;

    bool negative = false;

    // The sign is consumed whichever it is, so the digit loop starts on the character after it;
    // only a minus sets the flag.
    if (*p == '-' || *p == '+') negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;

    // Capping at 2147483648 on every round keeps the next value * 10 + 9 far inside 64 bits,
    // however many digits follow. The cap is one above the largest int so that -2147483648 can
    // still be reached; a positive 2147483648 is brought down by the final clamp.
    for (; juce::CharacterFunctions::isDigit(*p); ++p)
        value = juce::jmin((juce::int64)std::numeric_limits<int>::max() + 1, value * 10 + (*p - '0'));

    value = negative ? -value : value;
    return (int)juce::jlimit((juce::int64)std::numeric_limits<int>::min(), (juce::int64)std::numeric_limits<int>::max(),
                             value);
}
}  // namespace webargs

namespace {
using webargs::toDouble;
using webargs::toInt;
using webargs::toInt64;

// A longer view text is refused whole and the stored one stays, unlike a note, which is cut.
constexpr int maxViewLength = 512;

// A page's note is a message or a short stack trace; beyond this many characters it is a page
// flooding the log, and the rest of the note is dropped.
constexpr int maxNoteLength = 2000;

// Script numbers hold whole values exactly only up to 2^53, so a 64-bit step mask arrives as two
// 32-bit halves. A half may come as a signed number: -1 becomes 0xffffffff, and the mask stops its
// sign bits from spilling into the other half.
juce::uint64 maskHalf(const juce::var& value) { return (juce::uint64)toInt64(value) & 0xffffffffull; }

void answerVoid(TamboroEditor::Completion& completion) { completion(juce::var()); }
}  // namespace

// Names are matched exactly, including case. A new row needs the bound raised with it, or the code
// does not compile; a bound above the number of rows would leave empty entries that the search in
// callWebFunction still visits.
const TamboroEditor::WebFunctionEntry TamboroEditor::webFunctions[25] = {
    {"panelNote", &TamboroEditor::handlePanelNote},
    {"getState", &TamboroEditor::handleGetState},
    {"viewState", &TamboroEditor::handleViewState},
    {"setParam", &TamboroEditor::handleSetParam},
    {"gesture", &TamboroEditor::handleGesture},
    {"seqLane", &TamboroEditor::handleSeqLane},
    {"seqMutes", &TamboroEditor::handleSeqMutes},
    {"seqSolos", &TamboroEditor::handleSeqSolos},
    {"seqBpm", &TamboroEditor::handleSeqBpm},
    {"seqSwing", &TamboroEditor::handleSeqSwing},
    {"seqAccent", &TamboroEditor::handleSeqAccent},
    {"seqEnabled", &TamboroEditor::handleSeqEnabled},
    {"fillPress", &TamboroEditor::handleFillPress},
    {"fillEvery", &TamboroEditor::handleFillEvery},
    {"rhythmLanes", &TamboroEditor::handleRhythmLanes},
    {"seqAnchor", &TamboroEditor::handleSeqAnchor},
    {"transport", &TamboroEditor::handleTransport},
    {"voiceWave", &TamboroEditor::handleVoiceWave},
    {"appAction", &TamboroEditor::handleAppAction},
    {"webKeys", &TamboroEditor::handleWebKeys},
    {"kits", &TamboroEditor::handleKits},
    {"exchange", &TamboroEditor::handleExchange},
    {"dragMidi", &TamboroEditor::handleDragMidi},
    {"update", &TamboroEditor::handleUpdate},
    {"audition", &TamboroEditor::handleAudition},
};

void TamboroEditor::callWebFunction(const juce::String& name, const Args& args, Completion completion) {
    // The completion is moved into the matching handler, so the search must return at once: going
    // on would use a moved-from completion. A name that matches no row still gets a void answer
    // below, so the caller is not left waiting.
    for (const auto& entry : webFunctions)
        if (name == entry.name) return (this->*entry.function)(args, std::move(completion));

    answerVoid(completion);
}

// ---- Parameters, view and log --------------------------------------------------------------

void TamboroEditor::handlePanelNote(const Args& args, Completion completion) {
    const auto text = args.isEmpty() ? juce::String() : args[0].toString().substring(0, maxNoteLength);
    // The note is passed as an argument and never as the format, so percent signs in it print as
    // they are.
    std::fprintf(stderr, "Quorvane panel: %s\n", text.toRawUTF8());
    std::fflush(stderr);
    answerVoid(completion);
}

void TamboroEditor::handleGetState(const Args&, Completion completion) { completion(buildStateObject()); }

void TamboroEditor::handleViewState(const Args& args, Completion completion) {
    // A value that is not text, or is too long, leaves the stored view alone. The view lives as a
    // property of the parameters' state tree, and the null undo manager keeps the change out of
    // any undo history.
    if (!args.isEmpty() && args[0].isString() && args[0].toString().length() <= maxViewLength)
        processor.parameters.state.setProperty("view", args[0].toString(), nullptr);

    answerVoid(completion);
}

void TamboroEditor::handleSetParam(const Args& args, Completion completion) {
    // A value that is not a number has no place in 0..1 and changes nothing.
    if (args.size() >= 2 && !std::isnan((double)args[1]))
        if (auto* parameter = processor.parameters.getParameter(args[0].toString()))
            parameter->setValueNotifyingHost((float)juce::jlimit(0.0, 1.0, toDouble(args[1])));

    answerVoid(completion);
}

void TamboroEditor::handleGesture(const Args& args, Completion completion) {
    if (args.size() >= 2) {
        if (auto* parameter = processor.parameters.getParameter(args[0].toString())) {
            // Begin and end bracket one drag for the host, so the page has to send true and later
            // false for the same parameter, with its setParam calls between them.
            if ((bool)args[1]) parameter->beginChangeGesture();
            else parameter->endChangeGesture();
        }
    }

    answerVoid(completion);
}

// ---- Sequencer and transport ---------------------------------------------------------------

void TamboroEditor::handleSeqLane(const Args& args, Completion completion) {
    // The first five arguments are required: lane, two step halves, length and rate. The later
    // groups are optional and each is guarded by its own count, so a shorter call simply leaves
    // them out.
    if (args.size() >= 5) {
        LaneEdit edit;
        edit.lane = juce::jlimit(0, kNumLanes - 1, toInt(args[0]));
        // The low half comes first: 1 and 1 set bits 0 and 32.
        edit.steps = maskHalf(args[1]) | (maskHalf(args[2]) << 32);
        edit.length = toInt(args[3]);
        edit.rate = toInt(args[4]);

        // Accents need both halves; a call with only six arguments has none read.
        if (args.size() >= 7) edit.accents = maskHalf(args[5]) | (maskHalf(args[6]) << 32);

        // A step velocity text that does not read whole leaves the lane's velocities as they were,
        // as in a state document.
        std::fill(std::begin(edit.velocities), std::end(edit.velocities), kDefaultVelocity);

        if (args.size() >= 8) edit.hasVelocities = parseVelocityHex(args[7].toString(), edit.velocities);

        if (args.size() >= 10) {
            // Both fill masks must be present for the flag to be set. Each fits in 16 bits and so
            // needs no halves; higher bits are dropped, so 65537 leaves 1.
            edit.hasFill = true;
            edit.fillSteps = (uint16_t)((juce::uint64)toInt64(args[8]) & 0xffffu);
            edit.fillAccents = (uint16_t)((juce::uint64)toInt64(args[9]) & 0xffffu);
        }

        std::fill(std::begin(edit.fillVelocities), std::end(edit.fillVelocities), kDefaultVelocity);

        // Fill velocities from the page are clamped pair by pair, as this call has always read
        // them (the page's own texts are in range); a document's fill text is refused whole, so a
        // damaged file is never half-read.
        if (args.size() >= 11)
            edit.hasFillVelocities =
                parseVelocityHex(args[10].toString(), edit.fillVelocities, kFillSteps, OutOfRangeVelocity::clamp);

        // The sequencer gets the lane as one finished edit, with the flags telling it which
        // optional parts were supplied.
        processor.sequencer.setLane(edit);
    }

    answerVoid(completion);
}

void TamboroEditor::handleSeqMutes(const Args& args, Completion completion) {
    // Bits outside kVoiceBits are dropped. Mutes go through the processor, while solos go straight
    // to the sequencer.
    if (!args.isEmpty()) processor.setMuteMask(toInt(args[0]) & kVoiceBits);

    answerVoid(completion);
}

void TamboroEditor::handleSeqSolos(const Args& args, Completion completion) {
    if (!args.isEmpty()) processor.sequencer.setSolos((uint16_t)(toInt(args[0]) & kVoiceBits));

    answerVoid(completion);
}

// Tempo, swing and accent: the sequencer clamps; a value that is not a number changes nothing.
void TamboroEditor::handleSeqBpm(const Args& args, Completion completion) {
    if (!args.isEmpty() && !std::isnan((double)args[0])) processor.sequencer.setBpm(toDouble(args[0]));

    answerVoid(completion);
}

void TamboroEditor::handleSeqSwing(const Args& args, Completion completion) {
    if (!args.isEmpty() && !std::isnan((double)args[0])) processor.sequencer.setSwing(toDouble(args[0]));

    answerVoid(completion);
}

void TamboroEditor::handleSeqAccent(const Args& args, Completion completion) {
    if (!args.isEmpty() && !std::isnan((double)args[0])) processor.sequencer.setAccentAmount(toDouble(args[0]));

    answerVoid(completion);
}

void TamboroEditor::handleSeqEnabled(const Args& args, Completion completion) {
    if (!args.isEmpty()) processor.sequencer.setEnabled((bool)args[0]);

    answerVoid(completion);
}

void TamboroEditor::handleFillPress(const Args&, Completion completion) {
    processor.sequencer.pressFill();
    answerVoid(completion);
}

void TamboroEditor::handleFillEvery(const Args& args, Completion completion) {
    if (!args.isEmpty()) processor.setFillEveryBars(toInt(args[0]), true);

    answerVoid(completion);
}

void TamboroEditor::handleRhythmLanes(const Args& args, Completion completion) {
    completion(rhythmLanesReply(previewEngine.get(), args));
}

void TamboroEditor::handleSeqAnchor(const Args&, Completion completion) {
    processor.sequencer.anchor();
    answerVoid(completion);
}

void TamboroEditor::handleTransport(const Args& args, Completion completion) {
    if (!args.isEmpty()) {
        // Any text other than "play" stops the sequencer, including an empty one.
        if (args[0].toString() == "play") processor.sequencer.start();
        else processor.sequencer.stop();
    }

    answerVoid(completion);
}

void TamboroEditor::handleVoiceWave(const Args& args, Completion completion) {
    // This engine is shared with the rhythmLanes call. Both run on the message thread, so their
    // uses of it cannot overlap.
    completion(voiceWaveReply(previewEngine.get(), args));
}

void TamboroEditor::handleAudition(const Args& args, Completion completion) {
    // The atomic or adds this voice's bit without losing others already set by earlier calls. The
    // clamp keeps the shift count within the voices: index 3 sets the value 8, and a negative
    // index auditions voice 0.
    if (!args.isEmpty()) processor.auditionMask.fetch_or(1 << juce::jlimit(0, kNumVoices - 1, toInt(args[0])));

    answerVoid(completion);
}

void TamboroEditor::handleWebKeys(const Args&, Completion completion) { answerVoid(completion); }

void TamboroEditor::handleExchange(const Args& args, Completion completion) {
    fileExchange.handleCommand(args, std::move(completion));
}

void TamboroEditor::handleDragMidi(const Args&, Completion completion) {
    // An external drag hands over file paths, so the pattern has to be on disk before the drag
    // starts. The false passed to the drag call means the target may not move the file away. The
    // page is told whether the drag started.
    const juce::File file(processor.writePatternMidiFile());
    bool started = false;

    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        started =
            juce::DragAndDropContainer::performExternalDragDropOfFiles({file.getFullPathName()}, false, this, nullptr);

    completion(started);
}

// ---- Application actions -------------------------------------------------------------------

void TamboroEditor::handleAppAction(const Args& args, Completion completion) {
    const auto command = args.isEmpty() ? juce::String() : args[0].toString();
    // Everything after the first colon is kept, so the JSON in a "ui:" command keeps its own
    // colons. Without a colon the value is empty.
    const auto value = command.fromFirstOccurrenceOf(":", false, false);
    const auto standalone = isStandalone();
    // The resizes below run after this call has returned, when the editor may already be deleted;
    // the pointer then reads as null and the resize is skipped.
    juce::Component::SafePointer<TamboroEditor> safe(this);

    if (command.startsWith("size:")) {
        // The page asks for a width, which becomes a scale relative to baseWidth: twice baseWidth,
        // the upper limit, gives 2.0. A value without leading digits reads as 0 and is raised to
        // minWidth.
        const auto width = juce::jlimit(minWidth, 2 * baseWidth, webargs::leadingInt(value));
        juce::MessageManager::callAsync([safe, width] {
            if (safe != nullptr) safe->setScale((float)width / (float)baseWidth);
        });
    }

    if (command.startsWith("zoom:")) {
        // A zoom that is not a finite number changes nothing.
        const auto zoom = value.getFloatValue();

        // A text without a number reads as 0, which is finite, so it is clamped like any other
        // zoom rather than ignored.
        if (std::isfinite(zoom)) {
            const auto scale = juce::jlimit(minScale, maxScale, zoom);
            juce::MessageManager::callAsync([safe, scale] {
                if (safe != nullptr) safe->setScale(scale);
            });
        }
    }

    if (command.startsWith("ui:")) {
        const auto parsed = uisettings::parseObject(value);

        // Text that does not parse to an object gives null here and changes no setting.
        if (auto* changes = parsed.getDynamicObject()) {
            juce::DynamicObject::Ptr stored(new juce::DynamicObject());

            for (const auto& property : changes->getProperties()) {
                // A plugin's "iface" is stored under a key of its own, so choosing an interface in
                // a plugin does not change the standalone application's choice.
                const auto name = property.name.toString() == "iface" && !standalone ? juce::Identifier("pluginIface")
                                                                                     : property.name;
                stored->setProperty(name, property.value);
            }

            // The old value has to be read before the update, or the comparison below could not
            // see a change. The editor's copies are then read back from the stored settings rather
            // than taken from the page's text.
            const auto oldStartLast = uisettings::getStartLast();
            uisettings::update(juce::var(stored.get()));
            uiObject = uisettings::loadForPage();
            startLast = uisettings::getStartLast();

            if (standalone && startLast != oldStartLast) uisettings::saveSession(startLast);
        }
    }

    if (command.startsWith("outputs:")) {
        // Only a command ending in ":1" turns this on; any other value turns it off.
        processor.separateOutputs = command.endsWith(":1");
        // This setting is not a parameter, so the host has to be told separately that the plugin's
        // state has changed.
        processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
    }

    if (command.startsWith("midiout:") && !standalone &&
        processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone) {
        processor.midiOut = command.endsWith(":1");
        processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
    }

    // Whole commands are compared, so any other value after "gm:" changes nothing. The host-facing
    // setter takes a normalised value, hence the conversion from the map's own 0 or 1.
    if (command == "gm:0" || command == "gm:1")
        if (auto* noteMap = processor.parameters.getParameter("note_map"))
            noteMap->setValueNotifyingHost(noteMap->convertTo0to1(command == "gm:1" ? 1.0f : 0.0f));

    if (command == "reset") {
        for (auto* parameter : processor.getParameters()) {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);

            // The note map keeps its setting through a reset. A parameter that is not a ranged one
            // has no ID to compare here and is reset with the rest. getDefaultValue is already
            // normalised, so it needs no conversion.
            if (ranged == nullptr || ranged->getParameterID() != "note_map")
                parameter->setValueNotifyingHost(parameter->getDefaultValue());
        }

        processor.sequencer.setPattern(SequencerPattern());
        const auto values = processor.getFactoryKitValues(0);
        processor.setKitState("factory", "Factory Tamboro", &values, false);
        // The reload comes after the parameters, pattern and kit are set, so the page comes back
        // to the reset state.
        reloadPage();
    }

    if (standalone) {
        auto* holder = juce::StandalonePluginHolder::getInstance();

        if (command == "audio") {
            // The callback may be unset, in which case the command does nothing. As with save and
            // load, the void answer does not tell the page what came of it.
            if (showAudioSettings) showAudioSettings(getTopLevelComponent());
        } else if (command == "save") holder->askUserToSaveState({});
        else if (command == "load") holder->askUserToLoadState({});
    }

    answerVoid(completion);
}

// ---- Kits and update -----------------------------------------------------------------------

void TamboroEditor::handleKits(const Args& args, Completion completion) {
    using webargs::argumentAsString;
    const auto command = argumentAsString(args, 0);
    // Commands that finish at once fill this in and share the reply at the end; an unknown command
    // gets that reply with an empty message.
    juce::String message;

    if (command == "load") {
        // The processor reports failure as text, and an empty text means success. The kit's name
        // is read after loading, so the message names the new kit. The step and save commands
        // follow the same pattern.
        const auto error = processor.loadKit(argumentAsString(args, 1), argumentAsString(args, 2));
        message = error.isEmpty() ? "Loaded " + processor.getKitInfo().name : error;
    } else if (command == "step") {
        // Without a second argument the step is one forward.
        const auto error = processor.stepKit(args.size() > 1 ? toInt(args[1]) : 1);
        message = error.isEmpty() ? "Loaded " + processor.getKitInfo().name : error;
    } else if (command == "save") {
        const auto info = processor.getKitInfo();

        // A kit that is not the user's own is not saved in place; the message asks for a new name,
        // which arrives with "saveAs".
        if (info.source != "user") {
            message = "Save as new";
        } else {
            const auto error = processor.saveKit(info.name);
            message = error.isEmpty() ? "Saved " + processor.getKitInfo().name : error;
        }
    } else if (command == "saveAs") {
        const auto error = processor.saveKit(argumentAsString(args, 1));
        message = error.isEmpty() ? "Saved " + processor.getKitInfo().name + " to Your kits" : error;
    } else if (command == "delete") {
        const auto name = argumentAsString(args, 1);
        auto folder = processor.kitsFolder;
        // The stored name is looked up before the deletion, because afterwards there would be no
        // kit left to find it by.
        const auto storedName = kitfiles::findName(folder, name);
        const auto error = processor.deleteKit(name);
        message = error.isEmpty() ? "Deleted " + storedName : error;
    } else if (command == "export") {
        const auto name = processor.getKitInfo().name;
        // The kit's text is made before the dialog opens, so changes made while it is open do not
        // reach the file.
        const auto text = kitfiles::toJson(name, processor.getCurrentKitValues());
        // The callback keeps its own copy of the completion and answers when the dialog is done.
        // The return that follows is needed, or the shared reply below would answer a second time.
        kitDialogs.exportKit(name, text,
                             [this, completion](const juce::String& status) { onKitExported(status, completion); });
        return;
    } else if (command == "import") {
        // Import answers through its callback in the same way, which receives the file's bytes
        // together with any error text.
        kitDialogs.importKit(
            "*.tmbrpreset",
            [this, completion](const juce::String& fileName, const juce::MemoryBlock& bytes,
                               const juce::String& error) { onKitImported(fileName, bytes, error, completion); });
        return;
    }

    completion(buildKitReply(message));
}

void TamboroEditor::handleUpdate(const Args&, Completion completion) {
    if (processor.updateCheck != nullptr) {
        // The result is taken once, so the version and link tested are the same ones used for
        // opening.
        const auto latest = processor.updateCheck->getLatest();

        // The link opens only when a version is given and the link passes the download check;
        // otherwise nothing opens, and the page gets the same void answer.
        if (latest.version.isNotEmpty() && latest.link.isNotEmpty() && quorvane::isValidDownloadLink(latest.link))
            openLink(juce::URL(latest.link));
    }

    answerVoid(completion);
}
