#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One kit entry: a parameter id ("bd_tune") and its value in the parameter's own units.
struct KitValue {
    juce::String id;
    float value = 0.0f;
};

// A kit read from a file. On failure `error` holds the text to show and the rest is empty.
struct KitLoadResult {
    juce::String name;
    std::vector<KitValue> values;
    juce::String error;
};

// Kit files (".kit", JSON) and the user-kit library: one file per kit, directly in one folder.
// Every library function takes the caller's folder text; while it is empty it becomes the
// default folder (application data, "Quorvane/Tamboro/Kits"). Message thread only.
namespace kitfiles {
// Kit files and imported files larger than this are never read.
constexpr juce::int64 maxFileBytes = 1048576;

// The file-name stem for a kit name, at most 40 code points cut where a user-perceived
// character ends (kitnames::characterPrefixLength), possibly empty. The stem never
// holds a path separator, never starts with "." and never names a Windows device.
juce::String sanitizeName(const juce::String& name);

// The kit file text for a name and values (lines ended by "\r\n", one final "\n").
juce::String toJson(const juce::String& name, const std::vector<KitValue>& values);

// Reads kit file text.
KitLoadResult parseJson(const juce::String& text);

// Reads the PARAM values of a preset file's text as a kit without a name.
KitLoadResult parsePreset(const juce::String& text);

// The library folder; fills an empty folder text with the default folder. Creates nothing.
juce::File getFolder(juce::String& folderText);

// The library file of a kit name: the sanitised stem plus ".kit", always directly inside
// the folder; an empty file when the name sanitises to nothing.
juce::File getKitFile(juce::String& folderText, const juce::String& name);

// The kit names of the library in kitnames::compareNatural order; empty when the folder is
// missing or unreadable. Only names that are their own sanitised stem, of regular files
// within maxFileBytes, so that every listed kit is looked up under its own file.
juce::StringArray listNames(juce::String& folderText);

// The library's spelling of a kit name: the exact spelling when listed, else the first listed
// one of the same name (kitnames::sameName); empty when absent.
juce::String findName(juce::String& folderText, const juce::String& name);

// Loads a library kit; its name is the name of the file on disk.
KitLoadResult load(juce::String& folderText, const juce::String& name);

// Stores a library kit under the sanitised name. The file is replaced in one step, so a
// failed or interrupted save leaves the previous kit as it was.
bool save(juce::String& folderText, const juce::String& name, const std::vector<KitValue>& values);
}  // namespace kitfiles
