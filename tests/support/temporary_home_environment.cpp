// HOME is a fresh, empty folder for the whole program, so that these tests see every file the
// program leaves in a user's home folder, and never touch the real user's files.

#include "../support/temporary_home.h"

// Registered during static initialisation; set up before any test.
[[maybe_unused]] static auto* const home = ::testing::AddGlobalTestEnvironment (new TemporaryHome ("home"));
