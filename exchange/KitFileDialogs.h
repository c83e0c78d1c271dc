#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The editor's two kit dialogs: export the current kit to a file of the user's choice, and pick
// a kit or preset file to import. Only one kit dialog is open at a time; a second request
// while one is open is answered "Busy" at once. Message thread only.
class KitFileDialogs {
public:
    // The status text to show: "Exported ...", "Can't write the file", "Busy", or empty when
    // the dialog was cancelled.
    using ExportCompletion = std::function<void(const juce::String& status)>;

    // The chosen file's name with extension, its bytes and an error text ("Busy",
    // "Can't read the file"); all empty when the dialog was cancelled.
    using ImportCompletion =
        std::function<void(const juce::String& fileName, const juce::MemoryBlock& bytes, const juce::String& error)>;

    // What an import hands to its completion.
    struct ImportedFile {
        juce::String fileName;
        juce::MemoryBlock bytes;
        juce::String error;
    };

    explicit KitFileDialogs(juce::Component* ownerEditor = nullptr);
    ~KitFileDialogs();

    // Asks where to save the kit text, suggesting the sanitised name in the last folder, and
    // answers once the dialog closes. No answer comes after this object is gone.
    void exportKit(const juce::String& name, const juce::String& text, ExportCompletion completion);

    // Asks for one ".kit" file, or one matching the extra pattern, and answers with its bytes
    // once the dialog closes. No answer comes after this object is gone.
    void importKit(const juce::String& extraPattern, ImportCompletion completion);

    // The export's work once a file was chosen (none: cancelled): writes the text under the
    // file name with ".kit" added when missing and remembers the folder.
    static juce::String finishExport(juce::File chosen, const juce::String& name, const juce::String& text);

    // The import's work once a file was chosen (none: cancelled): reads it whole, at most
    // kitfiles::maxFileBytes, and remembers the folder.
    static ImportedFile finishImport(const juce::File& chosen);

    // The editor that owns the dialogs; the dialogs open without a parent and never use it.
    juce::Component* const owner;

private:
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE(KitFileDialogs)
};
