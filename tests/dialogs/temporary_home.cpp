// HOME is a fresh folder for the whole program, so the settings file and the documents folder
// these tests use are never the real user's (~/.config/Quorvane/Tamboro/Files.settings,
// ~/Documents unless ~/.config/user-dirs.dirs says otherwise).

#include "../support/temporary_home.h"

// Registered during static initialisation; set up before any test.
[[maybe_unused]] static auto* const home = ::testing::AddGlobalTestEnvironment (new TemporaryHome ("dialogs"));
