#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace files {

std::string machine_folder(const std::string& requested) {
    if (!requested.empty()) return requested;
    if (const char* env = std::getenv("QUILLON_HOME"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quillon";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/quillon";
}

bool prepare_machine_folder(const std::string& folder, const std::string& shipped, std::string* error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) {
        *error = "cannot create the machine folder " + folder + (ec ? ": " + ec.message() : "");
        return false;
    }
    if (fs::is_directory(shipped)) {
        for (auto it = fs::recursive_directory_iterator(shipped, ec); !ec && it != fs::end(it); it.increment(ec)) {
            fs::path target = fs::path(folder) / fs::relative(it->path(), shipped);
            if (it->is_directory()) {
                fs::create_directories(target, ec);
            } else if (!fs::exists(target)) {
                fs::copy_file(it->path(), target, ec);
                // a read-only shipped file must not make the operator's copy read-only
                fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
            }
            ec.clear();
        }
    }
    for (const char* sub : {"GCODE", "CONFIG"}) fs::create_directories(fs::path(folder) / sub, ec);
    return true;
}

bool write_atomically(const std::string& path, const std::string& content) {
    fs::path target(path);
    fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    const char* p = content.data();
    size_t left = content.size();
    bool ok = true;
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else { p += n; left -= static_cast<size_t>(n); }
    }
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // make the rename itself durable
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool read_whole_file(const std::string& path, std::string* content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return false;
    *content = s.str();
    return true;
}

}  // namespace files
