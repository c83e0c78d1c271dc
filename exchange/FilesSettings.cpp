#include "exchange/FilesSettings.h"

namespace
{
constexpr const char* folderKey = "folder";
}

juce::PropertiesFile::Options getSettingsOptions (const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.folderName = "Quorvane/Tamboro";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::PropertiesFile::Options getFilesSettingsOptions()
{
    return getSettingsOptions ("Files");
}

juce::File getLastFolder()
{
    const juce::PropertiesFile settings (getFilesSettingsOptions());
    const auto stored = settings.getValue (folderKey);

    // A hand-edited relative path would resolve against whatever the working folder is.
    if (juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
        return juce::File (stored);

    const auto fallback = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                              .getChildFile ("Quorvane").getChildFile ("Tamboro");
    fallback.createDirectory();
    return fallback;
}

void setLastFolder (const juce::File& folder)
{
    juce::PropertiesFile settings (getFilesSettingsOptions());
    settings.setValue (folderKey, folder.getFullPathName());
    settings.saveIfNeeded();
}
