#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace quorvane { class Kq8; }

// The editor's file service behind the page's "exchange" web function. Message thread only.
class FileExchange
{
public:
    FileExchange (quorvane::Kq8& fileService, juce::Component* ownerEditor);
    ~FileExchange();

    // Answers the completion exactly once, now or after the file work, unless this object is
    // destroyed first.
    void handleCommand (const juce::Array<juce::var>& args,
                        juce::WebBrowserComponent::NativeFunctionCompletion completion);

private:
    quorvane::Kq8* kq8;
    juce::Component* editor;
};
