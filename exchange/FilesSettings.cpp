#include "exchange/FilesSettings.h"

#include "exchange/FileHelpers.h"

#include <map>
#include <memory>

namespace {
constexpr const char* folderKey = "folder";
constexpr int settingsLockTimeoutMs = 2000;

// The threads of this process queue on `threads`. Each lock file has one InterProcessLock for the
// whole process: closing any descriptor of a file would drop this process's fcntl lock on it.
struct SettingsLocks {
    juce::CriticalSection threads;
    std::map<juce::String, std::unique_ptr<juce::InterProcessLock>> files;
};

SettingsLocks& settingsLocks() {
    static SettingsLocks locks;
    return locks;
}
}  // namespace

ScopedSettingsLock::ScopedSettingsLock(const juce::File& settingsFile) {
    auto& locks = settingsLocks();
    locks.threads.enter();

    // JUCE makes the lock file from the name under /var/tmp, a folder all users share; a full
    // path names the file itself.
    const auto name = settingsFile.getSiblingFile("." + settingsFile.getFileName() + ".lock").getFullPathName();
    auto& lock = locks.files[name];

    if (lock == nullptr) lock = std::make_unique<juce::InterProcessLock>(name);

    if (lock->enter(settingsLockTimeoutMs)) fileLock = lock.get();
}

ScopedSettingsLock::~ScopedSettingsLock() {
    if (fileLock != nullptr) fileLock->exit();

    settingsLocks().threads.exit();
}

juce::PropertiesFile::Options getSettingsOptions(const juce::String& applicationName, const juce::String& folderName) {
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
#if JUCE_LINUX || JUCE_BSD
    // JUCE puts a Linux settings folder straight into the home folder ("~/Quorvane/Tamboro", or
    // "~/.Tamboro" for an empty name). The per-user application-data folder there is ~/.config, as
    // it is %APPDATA% on Windows, so the folder goes under it, named as JUCE names it on Windows:
    // the folder name, else the application name. It is given relative to the home folder, so
    // that the all-users file that ApplicationProperties falls back on stays apart, under /var.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                            .getChildFile(folderName.isNotEmpty() ? folderName : applicationName);
    options.folderName = folder.isAChildOf(home) ? folder.getRelativePathFrom(home) : folder.getFullPathName();
#else
    options.folderName = folderName;
#endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

bool canReadSettings(const juce::File& settingsFile) {
    return !settingsFile.exists() || filehelpers::isRegularFile(settingsFile);
}

void removeUnreadableSettings(const juce::File& settingsFile) {
    if (!canReadSettings(settingsFile) && !settingsFile.isDirectory()) settingsFile.deleteFile();
}

void removeLeftoverTemporaries(const juce::File& settingsFile) {
    const auto prefix = settingsFile.getFileNameWithoutExtension() + "_temp";
    const auto suffix = settingsFile.getFileExtension();

    for (const auto& file : settingsFile.getParentDirectory().findChildFiles(
             juce::File::findFiles, false, prefix + "*" + suffix, juce::File::FollowSymlinks::no)) {
        // The random part is hexadecimal; JUCE adds " (2)" and so on when that name is taken.
        const auto middle = file.getFileName().substring(prefix.length()).dropLastCharacters(suffix.length());
        const auto hex = middle.initialSectionContainingOnly("0123456789abcdef");
        const auto number = middle.substring(hex.length()).trimStart();

        if (hex.isNotEmpty() &&
            (number.isEmpty() || (number.length() > 2 && number.startsWithChar('(') && number.endsWithChar(')') &&
                                  number.substring(1, number.length() - 1).containsOnly("0123456789"))))
            file.deleteFile();
    }
}

juce::PropertiesFile::Options getFilesSettingsOptions() { return getSettingsOptions("Files"); }

juce::File getLastFolder() {
    const auto options = getFilesSettingsOptions();
    const auto stored =
        canReadSettings(options.getDefaultFile()) ? juce::PropertiesFile(options).getValue(folderKey) : juce::String();

    // A hand-edited relative path would resolve against whatever the working folder is.
    if (juce::File::isAbsolutePath(stored) && juce::File(stored).isDirectory()) return juce::File(stored);

    const auto fallback = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                              .getChildFile("Quorvane")
                              .getChildFile("Tamboro");
    fallback.createDirectory();
    return fallback;
}

void setLastFolder(const juce::File& folder) {
    const auto options = getFilesSettingsOptions();
    const ScopedSettingsLock lock(options.getDefaultFile());
    removeUnreadableSettings(options.getDefaultFile());
    juce::PropertiesFile settings(options);
    settings.setValue(folderKey, folder.getFullPathName());
    settings.saveIfNeeded();
}
