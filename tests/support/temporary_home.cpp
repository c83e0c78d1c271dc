#include "temporary_home.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace {
// Gives back the owner's rights on every folder below root, so that the whole tree can go.
void makeRemovable(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);

    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ignored), end;
         it != end; it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}
}  // namespace

TemporaryHome::TemporaryHome(std::string folderName) : name(std::move(folderName)) {}

void TemporaryHome::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / ("tamboro-" + name + "-XXXXXX")).string();

    if (::mkdtemp(pattern.data()) == nullptr) std::abort();

    // Open to all, so the tests that drop root's rights can still reach their folders.
    ::chmod(pattern.c_str(), 0755);
    folder = pattern;
    ::setenv("HOME", folder.c_str(), 1);
}

void TemporaryHome::TearDown() {
    if (folder.empty()) return;

    makeRemovable(folder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    folder.clear();
}
