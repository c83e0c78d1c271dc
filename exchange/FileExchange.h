#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace quorvane {
class Kq8;
}

// The status reply of the file commands: {"msg": text}; an empty text shows nothing.
juce::var makeMessageReply(const juce::String& text);

// Tempo text of default file names: a whole number when within 0.05 of one (119.97 gives
// "120"), else one decimal ("97.5").
juce::String formatBpm(double bpm);

// The editor's file service behind the page's "exchange" web function: presets, sounds, MIDI
// patterns and WAV loops through asynchronous file dialogs that open in the last folder used.
// One command at a time; another one meanwhile answers "Busy". Message thread only, apart from
// the loop render, which runs on a worker thread of its own on a private copy of the processor.
class FileExchange {
public:
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

    // Turns a chosen file's bytes into the status reply.
    using Handler = std::function<juce::var(const juce::MemoryBlock& bytes)>;

    FileExchange(quorvane::Kq8& fileService, juce::Component* ownerEditor);

    // No reply comes after this: a dialog still open closes unanswered, a render in flight is
    // cancelled after its current block and its thread joined.
    ~FileExchange();

    // Answers the completion exactly once, now or after the file work, unless this object is
    // destroyed first.
    void handleCommand(const juce::Array<juce::var>& args,
                       juce::WebBrowserComponent::NativeFunctionCompletion completion);

    // Asks where to save the bytes, then writes them in one step under the chosen name with the
    // wildcard's extension. Answers "Saved", "Can't write the file", "Nothing to save" for no
    // bytes, or empty when cancelled.
    void saveWithChooser(const juce::String& title, const juce::String& defaultFileName, const juce::String& wildcard,
                         juce::MemoryBlock data, Completion completion);

    // Asks for one file and answers the handler's reply for its bytes, "Can't read the file"
    // for one above 4 MiB or unreadable, or empty when cancelled.
    void openWithChooser(const juce::String& title, const juce::String& wildcard, Handler handler,
                         Completion completion);

    // The open handlers: a file's bytes in, the status reply out; nothing changes on an error.
    juce::var applyPresetFile(const juce::MemoryBlock& bytes);
    juce::var applySoundFile(const juce::MemoryBlock& bytes);
    juce::var applyMidiFile(const juce::MemoryBlock& bytes);

private:
    struct RenderJob;
    struct RenderResult;

    void startRender(const juce::Array<juce::var>& args, Completion completion);
    static void renderJob(std::unique_ptr<RenderJob> job);
    static void renderFinished(RenderResult& result);

    quorvane::Kq8* kq8;
    [[maybe_unused]] juce::Component* editor;  // the owner; dialogs open without a parent
    std::unique_ptr<juce::FileChooser> chooser;
    std::thread renderThread;
    std::atomic<bool> cancelRender{false};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE(FileExchange)
};
