// HOME is a fresh, empty folder for the whole program, so nothing its tests make (the settings
// files, the documents folder and the dialogs' last folder, the kit library, the update check's
// settings) can reach the real user's folders, and a test can see every file the program leaves in
// a user's home. The build compiles this file into every test program that asks for a temporary
// HOME, naming the folder after the program (TAMBORO_TEST_HOME_NAME).

#include "temporary_home.h"

#ifndef TAMBORO_TEST_HOME_NAME
#error "TAMBORO_TEST_HOME_NAME names the program's temporary HOME folder"
#endif

// Registered during static initialisation; set up before any test.
[[maybe_unused]] static auto* const home =
    ::testing::AddGlobalTestEnvironment(new TemporaryHome(TAMBORO_TEST_HOME_NAME));
