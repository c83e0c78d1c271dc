#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One kit entry: a parameter id ("bd_tune") and its value in the parameter's own units.
struct KitValue
{
    juce::String id;
    float value = 0.0f;
};

// A kit read from a file. On failure `error` holds the text to show and the rest is empty.
struct KitLoadResult
{
    juce::String name;
    std::vector<KitValue> values;
    juce::String error;
};

// Kit files (".kit", JSON) and the user-kit library: one file per kit, directly in one folder.
// Every library function takes the caller's folder text; while it is empty it becomes the
// default folder (application data, "Quorvane/Tamboro/Kits"). Message thread only.
namespace kitfiles
{
    // Kit files and imported files larger than this are never read.
    constexpr juce::int64 maxFileBytes = 1048576;

    // The file-name stem for a kit name, at most 40 characters, possibly empty. The stem never
    // holds a path separator, never starts with "." and never names a Windows device.
    juce::String sanitizeName (const juce::String& name);

    // The kit file text for a name and values (lines ended by "\r\n", one final "\n").
    juce::String toJson (const juce::String& name, const std::vector<KitValue>& values);

    // Reads kit file text.
    KitLoadResult parseJson (const juce::String& text);

    // Reads the PARAM values of a preset file's text as a kit without a name.
    KitLoadResult parsePreset (const juce::String& text);

    // File bytes as text: empty unless they are valid UTF-8 without NUL characters, so that
    // both parsers reject binary or mis-encoded files with their own "not a file" text.
    juce::String textFromBytes (const juce::MemoryBlock& bytes);

    // True when JUCE's XML reader can take the text without exhausting the stack or memory:
    // bounded nesting, no document type, well-formed entities. Every reader of outside XML asks.
    bool withinXmlLimits (const juce::String& text);

    // True when JUCE's JSON reader can take the text safely: bounded nesting, member count and
    // number lengths. Every reader of outside JSON asks.
    bool withinJsonLimits (const juce::String& text);

    // True when the file is a regular file (after symbolic links), not a folder, FIFO, socket or
    // device: the only kind that readers open.
    bool isRegularFile (const juce::File& file);

    // Reads a whole regular file of at most maxBytes; false when it is missing, not a regular
    // file, larger or unreadable. Never waits for a FIFO's writer. Every reader of files goes
    // through here.
    bool readFile (const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes = maxFileBytes);

    // Stores the bytes in a hidden file beside the target, which replaces the target only once
    // every byte reached the disk; a failed write leaves the old file as it was. Every file the
    // program saves goes through here.
    bool replaceWithData (const juce::File& target, const void* data, size_t size);

    // replaceWithData for text, stored as UTF-8 with "\n" line ends.
    bool replaceWithText (const juce::File& target, const juce::String& text);

    // The library folder; fills an empty folder text with the default folder. Creates nothing.
    juce::File getFolder (juce::String& folderText);

    // The library file of a kit name: the sanitised stem plus ".kit", always directly inside
    // the folder; an empty file when the name sanitises to nothing.
    juce::File getKitFile (juce::String& folderText, const juce::String& name);

    // The kit names of the library, sorted naturally ignoring case; empty when the folder is
    // missing or unreadable.
    juce::StringArray listNames (juce::String& folderText);

    // The library's spelling of a kit name, compared ignoring case; empty when absent.
    juce::String findName (juce::String& folderText, const juce::String& name);

    // Loads a library kit; its name is the name of the file on disk.
    KitLoadResult load (juce::String& folderText, const juce::String& name);

    // Stores a library kit under the sanitised name. The file is replaced in one step, so a
    // failed or interrupted save leaves the previous kit as it was.
    bool save (juce::String& folderText, const juce::String& name, const std::vector<KitValue>& values);
}
