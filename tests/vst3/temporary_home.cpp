// HOME is a fresh folder for the whole program, so nothing the loaded plug-in makes (the update
// check's settings, the kit library, the UI settings) can reach the real user's folders.

#include "../support/temporary_home.h"

// Registered during static initialisation; set up before any test.
[[maybe_unused]] static auto* const home = ::testing::AddGlobalTestEnvironment (new TemporaryHome ("vst3"));
