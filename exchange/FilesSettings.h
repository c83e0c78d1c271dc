#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Files.settings remembers the folder of the last file chosen in any file dialog, so the next
// dialog opens there. Message thread only.

// The options every per-user settings file shares: "<name>.settings" in folderName under the
// user's application-data folder (an empty folderName names the folder after the application),
// XML, written only when its owner saves it. On Linux that folder is ~/.config, so the files are
// ~/.config/Quorvane/Tamboro/<name>.settings and, for ("Tamboro", ""), ~/.config/Tamboro/Tamboro.settings.
// The folder is resolved (through HOME on Linux) when the options are made.
juce::PropertiesFile::Options getSettingsOptions(const juce::String& applicationName,
                                                 const juce::String& folderName = "Quorvane/Tamboro");

// Held while this process changes a per-user settings file that other processes change too
// (UI.settings: the standalone program and every plug-in; Files.settings; Update.settings): no
// other process or thread changes the same file meanwhile, so a change that reads the file
// afresh under it, sets only its own keys and saves loses no other writer's update. Reads need
// no lock, as JUCE replaces a settings file in one rename. Nests within one thread.
//
// The lock across processes is a juce::InterProcessLock: on Linux an fcntl lock on the hidden
// ".<file name>.lock" beside the settings file (a per-user folder, so users and test homes
// stay apart), which the system releases when its process ends, also by kill -9. An fcntl lock
// belongs to the whole process, so the threads of one process also queue on a lock of their own.
// A lock that cannot be had within two seconds (a file system without locks, a stopped process
// holding it) is done without: the change is then saved as it would be without locking.
class ScopedSettingsLock {
public:
    explicit ScopedSettingsLock(const juce::File& settingsFile);
    ~ScopedSettingsLock();

    // False when another process held the lock for the whole wait: the change goes ahead without.
    bool holdsFileLock() const noexcept { return fileLock != nullptr; }

private:
    juce::InterProcessLock* fileLock = nullptr;

    JUCE_DECLARE_NON_COPYABLE(ScopedSettingsLock)
};

// JUCE opens a properties file with a blocking open() and reads it to its end: a FIFO in its
// place would stop the thread until a writer came, a device could be read without end. True
// when the settings file is missing or a regular file, so JUCE may read it.
bool canReadSettings(const juce::File& settingsFile);

// Removes whatever stands in a settings file's place when JUCE may not read it (a FIFO, socket
// or device), so the settings read as empty and the next save writes a regular file.
void removeUnreadableSettings(const juce::File& settingsFile);

// JUCE saves a properties file through a temporary "<name>_temp<hex>.settings" beside it that it
// then renames into place; a program killed in between leaves that file behind. Removes such
// leftovers of one settings file. Only for a file that no other process may be saving.
void removeLeftoverTemporaries(const juce::File& settingsFile);

// The settings file: "Files.settings", written only when setLastFolder saves it.
juce::PropertiesFile::Options getFilesSettingsOptions();

// The remembered folder while it still exists, else the documents folder's "Quorvane/Tamboro",
// created on the way.
juce::File getLastFolder();

// Remembers a folder and saves the settings file.
void setLastFolder(const juce::File& folder);
