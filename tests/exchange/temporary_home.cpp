// HOME is a fresh folder for the whole program, so the settings file, the documents folder and
// the dialogs' last folder are never the real user's.

#include "../support/temporary_home.h"

// Registered during static initialisation; set up before any test.
[[maybe_unused]] static auto* const home = ::testing::AddGlobalTestEnvironment (new TemporaryHome ("exchange"));
