#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

namespace fs = std::filesystem;

namespace files {

std::string machine_folder(const std::string& requested) {
    if (!requested.empty()) return requested;
    if (const char* env = std::getenv("QUILLON_HOME"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quillon";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/quillon";
}

namespace {

// What the program itself needs in the folder, put back whenever missing.
constexpr const char* program_data[] = {"DEFAULTS.DEF", "help.hlp"};

// Every run of the console leaves one of these: without both, no run has
// used the folder yet.
bool first_start(const fs::path& folder) {
    std::error_code ec;
    return !fs::exists(folder / "SETUP.INI", ec) && !fs::exists(folder / "SCREEN.INI", ec);
}

// Copies the shipped file `from` to `to`; false when it was there already
// or could not be copied.
bool copy_shipped(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec)) || !fs::copy_file(from, to, ec)) return false;
    // a read-only shipped file must not make the operator's copy read-only
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    return true;
}

void seed_everything(const fs::path& folder, const fs::path& shipped) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(shipped, ec); !ec && it != fs::end(it); it.increment(ec)) {
        fs::path target = folder / fs::relative(it->path(), shipped, ec);
        if (it->is_directory(ec))
            fs::create_directories(target, ec);
        else
            copy_shipped(it->path(), target);
        ec.clear();
    }
}

}  // namespace

bool prepare_machine_folder(const std::string& folder, const std::string& shipped,
                            std::vector<std::string>* restored, std::string* error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) {
        *error = "cannot create the machine folder " + folder + (ec ? ": " + ec.message() : "");
        return false;
    }
    if (fs::is_directory(shipped, ec)) {
        if (first_start(folder)) {
            seed_everything(folder, shipped);
        } else {
            for (const char* name : program_data)
                if (fs::exists(fs::path(shipped) / name, ec) && copy_shipped(fs::path(shipped) / name, fs::path(folder) / name))
                    restored->push_back(name);
        }
    }
    for (const char* sub : {"GCODE", "CONFIG"}) fs::create_directories(fs::path(folder) / sub, ec);
    return true;
}

namespace {

constexpr int temporary_suffix = 6;  // random characters after ".NAME."

bool is_temporary_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// ".NAME.XXXXXX" in `folder` for the file `name`, created for writing only by
// us with the permission bits `mode` less the umask. -1 when none could be
// made.
int create_temporary(const fs::path& folder, const std::string& name, mode_t mode, std::string* temp) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(temporary_suffix, ' ');
        for (char& c : suffix) c = letters[pick(random)];
        *temp = (folder / ("." + name + "." + suffix)).string();
        int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// NAME when `entry` has the form ".NAME.XXXXXX" of a temporary file, else "".
std::string temporary_of(const std::string& entry) {
    const size_t least = 1 + 1 + 1 + temporary_suffix;
    if (entry.size() < least || entry[0] != '.' || entry[entry.size() - temporary_suffix - 1] != '.') return "";
    for (size_t i = entry.size() - temporary_suffix; i < entry.size(); ++i)
        if (!is_temporary_character(entry[i])) return "";
    return entry.substr(1, entry.size() - temporary_suffix - 2);
}

bool write_all(int fd, const char* p, size_t left) {
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Reads what `fd` holds, at most `limit` bytes; false on a read error or
// when there is more.
bool read_all(int fd, size_t limit, std::string* content, bool* too_large) {
    content->clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (content->size() + static_cast<size_t>(n) > limit) {
            *too_large = true;
            return false;
        }
        content->append(chunk, static_cast<size_t>(n));
    }
}

// Opens `path` for reading without waiting on a FIFO or a device; -1 unless
// it is a regular file, with the reason in `result`.
int open_regular(const std::string& path, struct stat* st, read_result* result) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *result = errno == ENOENT || errno == ENOTDIR ? read_result::missing : read_result::unreadable;
        return -1;
    }
    bool known = fstat(fd, st) == 0;
    if (!known || !S_ISREG(st->st_mode)) {
        *result = known ? read_result::not_a_file : read_result::unreadable;
        ::close(fd);
        return -1;
    }
    *result = read_result::ok;
    return fd;
}

// Makes a rename in `folder` durable; false when the folder cannot be flushed.
bool sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

void remove_temporaries(const fs::path& folder, const std::function<bool(const std::string&)>& ours) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
        std::string of = temporary_of(it->path().filename().string());
        if (!of.empty() && ours(of) && it->is_regular_file(ec)) fs::remove(it->path(), ec);
    }
}

}  // namespace

std::string link_target(const std::string& path) {
    fs::path at(path);
    std::error_code ec;
    // as many links as the system itself follows before giving up
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(at, ec)); ++hop) {
        fs::path next = fs::read_symlink(at, ec);
        if (ec) break;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at.string();
}

namespace {

// A file of a save made ready: its temporary file written and flushed,
// waiting for its rename.
struct prepared_write {
    std::string temp;  // the temporary file; empty when none was made
    fs::path target;   // the file it replaces: the path itself or its link's target
};

fs::path folder_of(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

// Whether a save may replace `target`: missing, or a regular file its
// owner may write. A device or a FIFO must never be renamed over, and a
// file the user made read-only is to stay as it is.
bool replaceable(const fs::path& target, struct stat* old, bool* exists) {
    *exists = ::stat(target.c_str(), old) == 0;
    if (!*exists) return errno == ENOENT;
    return S_ISREG(old->st_mode) && (old->st_mode & S_IWUSR) != 0 && ::access(target.c_str(), W_OK) == 0;
}

// Writes the temporary file of `w`; false, with nothing left behind, when
// the target is refused or anything fails.
bool prepare(const file_write& w, prepared_write* p) {
    p->target = link_target(w.path);
    struct stat old{};
    bool replacing = false;
    if (!replaceable(p->target, &old, &replacing)) return false;
    const mode_t created = w.access == new_file::owner_only ? 0600 : 0666;
    int fd = create_temporary(folder_of(p->target), p->target.filename().string(), created, &p->temp);
    if (fd < 0) {
        p->temp.clear();  // a name tried last may be another's file
        return false;
    }
    // before any content goes in: a private file never stands readable
    bool ok = !replacing || fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && write_all(fd, w.content.data(), w.content.size()) && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(p->temp.c_str());
        p->temp.clear();
    }
    return ok;
}

}  // namespace

bool write_together(const std::vector<file_write>& writes, std::vector<std::string>* failed) {
    std::vector<prepared_write> ready(writes.size());
    for (size_t i = 0; i < writes.size(); ++i)
        if (!prepare(writes[i], &ready[i])) failed->push_back(writes[i].path);
    if (!failed->empty()) {
        for (const prepared_write& p : ready)
            if (!p.temp.empty()) ::unlink(p.temp.c_str());
        return false;
    }
    for (size_t i = 0; i < writes.size(); ++i) {
        if (std::rename(ready[i].temp.c_str(), ready[i].target.c_str()) == 0) continue;
        for (size_t k = i; k < writes.size(); ++k) {
            ::unlink(ready[k].temp.c_str());
            failed->push_back(writes[k].path);
        }
        return false;
    }
    for (size_t i = 0; i < writes.size(); ++i)
        if (!sync_folder(folder_of(ready[i].target))) failed->push_back(writes[i].path);
    return failed->empty();
}

bool write_atomically(const std::string& path, const std::string& content, new_file access) {
    std::vector<std::string> failed;
    return write_together({{path, content, access}}, &failed);
}

read_result read_bounded(const std::string& path, size_t limit, std::string* content) {
    struct stat st{};
    read_result result;
    int fd = open_regular(path, &st, &result);
    if (fd < 0) return result;
    bool too_large = static_cast<size_t>(st.st_size) > limit;
    bool read = !too_large && read_all(fd, limit, content, &too_large);
    ::close(fd);
    if (too_large) return read_result::too_large;
    return read ? read_result::ok : read_result::unreadable;
}

std::string keep_refused(const std::string& path) {
    struct stat st{};
    read_result result;
    int from = open_regular(path, &st, &result);
    if (from < 0) return "";
    std::string kept;
    int to = -1;
    for (int n = 0; n < 1000 && to < 0; ++n) {
        kept = path + ".refused" + (n == 0 ? "" : "." + std::to_string(n));
        to = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (to < 0 && errno != EEXIST) break;
    }
    bool ok = to >= 0 && fchmod(to, st.st_mode & 07777) == 0;
    char chunk[65536];
    for (ssize_t n; ok && (n = ::read(from, chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0 && write_all(to, chunk, static_cast<size_t>(n));
    }
    ok = ok && fsync(to) == 0;
    ::close(from);
    if (to >= 0) ok = ::close(to) == 0 && ok;
    if (ok) return kept;
    if (to >= 0) ::unlink(kept.c_str());
    return "";
}

void remove_stale_temporaries(const std::string& path) {
    // beside the link too: the file may have become a link since
    for (const fs::path& file : {fs::path(path), fs::path(link_target(path))}) {
        std::string name = file.filename().string();
        remove_temporaries(file.has_parent_path() ? file.parent_path() : fs::path("."),
                           [&](const std::string& of) { return of == name; });
    }
}

void remove_stale_temporaries(const std::string& folder, const std::string& extension) {
    remove_temporaries(folder, [&](const std::string& of) {
        return of.size() > extension.size() &&
               strcasecmp(of.c_str() + of.size() - extension.size(), extension.c_str()) == 0;
    });
}

}  // namespace files
