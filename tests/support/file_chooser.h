// Driving JUCE's own file chooser window as a user does (this machine has no zenity or kdialog);
// needs an X display (xvfb-run -a).
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The modal file chooser on the desktop, or nullptr.
inline juce::FileChooserDialogBox* openDialog() {
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*>(desktop.getComponent(i)))
            if (box->isCurrentlyModal()) return box;

    return nullptr;
}

inline juce::FileBrowserComponent* browserIn(juce::Component& parent) {
    for (auto* child : parent.getChildren()) {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*>(child)) return browser;

        if (auto* found = browserIn(*child)) return found;
    }

    return nullptr;
}

// The user types a file name (a plain name, inside the folder the dialog shows; empty: none) and
// presses the dialog's button (confirmed) or cancels.
inline void answerDialog(const juce::String& typedName, bool confirmed) {
    auto* box = openDialog();
    ASSERT_NE(box, nullptr) << "no dialog open";

    if (typedName.isNotEmpty()) browserIn(*box)->setFileName(typedName);

    box->exitModalState(confirmed ? 1 : 0);
}
