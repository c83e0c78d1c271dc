/*
 * Opens an asynchronous file chooser to save or pick a kit and hands the outcome to the caller's
 * completion. A launch sets busy; the chooser's callback clears it and passes the chosen file to a
 * static finish function, which does the disk work without using the object. The callbacks share
 * the alive flag, which the destructor turns false.
 */
#include "exchange/KitFileDialogs.h"

#include "exchange/FilesSettings.h"
#include "exchange/FileHelpers.h"
#include "exchange/KitFiles.h"

namespace {
constexpr const char* kitExtension = ".kit";

constexpr int exportFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                            juce::FileBrowserComponent::warnAboutOverwriting;
constexpr int importFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

// saveMode 2 + canSelectFiles 4 + warnAboutOverwriting 128 = 134; openMode 1 + canSelectFiles 4 =
// 5.
static_assert(exportFlags == 134 && importFlags == 5);

}  // namespace

KitFileDialogs::KitFileDialogs(juce::Component* ownerEditor) : owner(ownerEditor) {}

KitFileDialogs::~KitFileDialogs() {
    *alive = false;
    chooser.reset();
}

void KitFileDialogs::exportKit(const juce::String& name, const juce::String& text, ExportCompletion completion) {
    if (busy) {
        completion("Busy");
        return;
    }

    // A kit named "a/b" is suggested as "a-b.kit".
    const auto suggested = getLastFolder().getChildFile(kitfiles::sanitizeName(name) + kitExtension);
    chooser = std::make_unique<juce::FileChooser>("Export kit", suggested, juce::String("*") + kitExtension, true,
                                                  false, nullptr);
    busy = true;

    chooser->launchAsync(exportFlags, [this, token = alive, name, text, completion](const juce::FileChooser& done) {
        // The token is a copy of the shared pointer, so it can be read even when this object is
        // gone; members may be used only after this check.
        if (!*token) return;

        // Cleared before the completion runs, so a completion that opens another dialog is not
        // answered "Busy".
        busy = false;
        completion(finishExport(done.getResult(), name, text));
    });
}

void KitFileDialogs::importKit(const juce::String& extraPattern, ImportCompletion completion) {
    if (busy) {
        completion({}, {}, "Busy");
        return;
    }

    // Patterns are joined by ";": an extra "*.xml" gives "*.kit;*.xml".
    chooser = std::make_unique<juce::FileChooser>(
        "Import kit", getLastFolder(), juce::String("*") + kitExtension + ";" + extraPattern, true, false, nullptr);
    busy = true;

    chooser->launchAsync(importFlags, [this, token = alive, completion](const juce::FileChooser& done) {
        if (!*token) return;

        busy = false;
        const auto imported = finishImport(done.getResult());
        completion(imported.fileName, imported.bytes, imported.error);
    });
}

juce::String KitFileDialogs::finishExport(juce::File chosen, const juce::String& name, const juce::String& text) {
    if (chosen == juce::File()) return {};

    // The extension is added, not swapped in, so a name typed as "Kit 1.5" keeps its "1.5".
    if (!chosen.hasFileExtension(kitExtension)) chosen = chosen.getSiblingFile(chosen.getFileName() + kitExtension);

    // Comes before the write, so the folder is remembered even when writing fails.
    setLastFolder(chosen.getParentDirectory());

    return filehelpers::replaceWithText(chosen, text) ? "Exported " + name : juce::String("Can't write the file");
}

KitFileDialogs::ImportedFile KitFileDialogs::finishImport(const juce::File& chosen) {
    if (chosen == juce::File()) return {};

    setLastFolder(chosen.getParentDirectory());

    ImportedFile imported{chosen.getFileName(), {}, {}};

    // On failure the file name stays set, so only a cancelled dialog returns all three fields
    // empty.
    if (!filehelpers::readFile(chosen, imported.bytes, kitfiles::maxFileBytes)) {
        imported.bytes.reset();  // a file that grew while read leaves a partial block behind
        imported.error = "Can't read the file";
    }

    return imported;
}
