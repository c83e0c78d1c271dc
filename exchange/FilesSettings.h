#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Files.settings remembers the folder of the last file chosen in any file dialog, so the next
// dialog opens there. Message thread only.

// The options every per-user settings file shares: "<name>.settings" in the per-user
// "Quorvane/Tamboro" folder, XML, written only when its owner saves it.
juce::PropertiesFile::Options getSettingsOptions (const juce::String& applicationName);

// The settings file: "Files.settings", written only when setLastFolder saves it.
juce::PropertiesFile::Options getFilesSettingsOptions();

// The remembered folder while it still exists, else the documents folder's "Quorvane/Tamboro",
// created on the way.
juce::File getLastFolder();

// Remembers a folder and saves the settings file.
void setLastFolder (const juce::File& folder);
