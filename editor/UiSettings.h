#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The page's own preferences (skin and whatever else it stores) as one JSON object under the key
// "ui" of the per-user UI.settings file, shared by the standalone program and the plug-in. The
// same object holds the standalone program's window size ("winW", "winH") and its "startLast"
// option. Message thread only; every call opens the file afresh.
namespace uisettings {
// "UI.settings" in the per-user "Quorvane/Tamboro" folder, written only on an explicit save.
juce::PropertiesFile::Options getOptions();

// The stored object; an empty object when the file is missing, damaged, oversized or its "ui"
// value is not a JSON object.
juce::var load();

// A UI object from JSON text: the object, or a void var when the text is no JSON object, is
// longer than a page's preferences can be, or is beyond what the JSON reader takes safely.
juce::var parseObject(const juce::String& text);

// The page's copy: "iface" holds the running deliverable's skin ("walnut" unless a known skin
// is stored), "pluginIface" and "mirror" are left out.
juce::var loadForPage();

// Whether the standalone program resumes its last session: the stored "startLast" when it is a
// boolean, else true.
bool getStartLast();

// Stores the object as the whole "ui" value, replacing the file in one step. Anything but an
// object, or an object too large or too deeply nested to be a page's preferences, is not stored.
void save(const juce::var& uiObject);

// Stores the keys of `changes` (an object), each replacing its stored value, and keeps every other
// key as the file holds it at that moment: the file is read, changed and saved under the settings
// lock, so the standalone program and the plug-ins, all writing this file, lose none of each
// other's keys. Everything that changes the stored object goes through here.
void update(const juce::var& changes);

// Standalone program only: stores the editor's size as "winW"/"winH" and either the instrument
// state (startLast) or its removal in the standalone settings, then saves those.
void saveSession(bool startLast);
}  // namespace uisettings
