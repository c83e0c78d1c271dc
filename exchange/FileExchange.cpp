#include "exchange/FileExchange.h"

// Placeholder until the file service is written: answers every command with an empty message.
FileExchange::FileExchange (quorvane::Kq8& fileService, juce::Component* ownerEditor)
    : kq8 (&fileService), editor (ownerEditor) {}

FileExchange::~FileExchange() = default;

void FileExchange::handleCommand (const juce::Array<juce::var>&, juce::WebBrowserComponent::NativeFunctionCompletion completion)
{
    auto reply = std::make_unique<juce::DynamicObject>();
    reply->setProperty ("msg", "");
    completion (juce::var (reply.release()));
}
