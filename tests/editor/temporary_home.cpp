// Points HOME at a fresh folder before anything runs, so nothing these tests make (the update
// check's settings, the kit library, the UI settings) can reach the real user's folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
class TemporaryHome final : public ::testing::Environment
{
public:
    TemporaryHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamboro-editor-XXXXXX").string();

        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();

        folder = pattern;
        ::setenv ("HOME", folder.c_str(), 1);
    }

    void TearDown() override { std::filesystem::remove_all (folder); }

private:
    std::string folder;
};

[[maybe_unused]] auto* const home = ::testing::AddGlobalTestEnvironment (new TemporaryHome());
} // namespace
