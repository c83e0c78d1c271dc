// Points HOME at a fresh, empty folder before any test runs, so that these tests see every file
// the program leaves in a user's home folder, and never touch the real user's files.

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
    // Here rather than in the constructor, so that listing the tests leaves no folder behind.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamboro-home-XXXXXX").string();

        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();

        // Open to all, so the tests that drop root's rights can still reach it.
        ::chmod (pattern.c_str(), 0755);
        folder = pattern;
        ::setenv ("HOME", folder.c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::permissions (folder + "/.config", std::filesystem::perms::owner_all,
                                      std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all (folder, ignored);
    }

private:
    std::string folder;
};

// Registered during static initialisation; set up before any test.
[[maybe_unused]] auto* const home = ::testing::AddGlobalTestEnvironment (new TemporaryHome());
} // namespace
