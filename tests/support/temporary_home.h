// A fresh HOME folder for a whole test program, so nothing the tests make (settings, kits,
// the documents folder, the dialogs' last folder) can reach the real user's folders. JUCE finds
// all of them through HOME alone. A program registers one with
// ::testing::AddGlobalTestEnvironment during static initialisation.
#pragma once

#include <gtest/gtest.h>

#include <string>

class TemporaryHome final : public ::testing::Environment {
public:
    // The folder is made as /tmp/tamboro-<name>-XXXXXX.
    explicit TemporaryHome(std::string name);

    // Makes the folder and points HOME at it. Here rather than in the constructor, so that
    // listing the tests (and any copy of the program that never runs them, such as a web
    // view's browser process) leaves no folder behind.
    void SetUp() override;

    // Removes the folder with all in it, including folders a test left without write rights.
    void TearDown() override;

private:
    std::string name;
    std::string folder;
};
