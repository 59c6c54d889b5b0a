#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace files {

namespace {

// The folder of the running executable, found through the kernel rather than
// argv[0], which a shell or a launcher may have given relative or bare.
fs::path executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

}  // namespace

std::vector<std::string> shipped_folder_candidates() {
    fs::path bin = executable_folder();
    if (bin.empty()) return {};
    return {(bin / "machine").string(), (bin.parent_path() / "share" / "quillon" / "machine").string()};
}

std::string find_shipped_folder(std::vector<std::string>* tried) {
    *tried = shipped_folder_candidates();
    std::error_code ec;
    for (const std::string& folder : *tried)
        if (fs::is_directory(folder, ec)) return folder;
    return {};
}

}  // namespace files
