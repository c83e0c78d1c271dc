// Points HOME at a fresh folder before anything runs, so the settings file, the documents
// folder and the dialogs' last folder are never the real user's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace
{
class TemporaryHome final : public ::testing::Environment
{
public:
    TemporaryHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamboro-exchange-XXXXXX").string();

        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();

        // Open to all, so the tests that drop root's rights can still reach their folders.
        ::chmod (pattern.c_str(), 0755);
        folder = pattern;
        ::setenv ("HOME", folder.c_str(), 1);
    }

    void TearDown() override { std::filesystem::remove_all (folder); }

private:
    std::string folder;
};

// Constructed during static initialisation, before main and any test.
[[maybe_unused]] auto* const home = ::testing::AddGlobalTestEnvironment (new TemporaryHome());
} // namespace
