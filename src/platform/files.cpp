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
// file the user made read-only is to stay as it is. Why not in `reason`.
bool replaceable(const fs::path& target, struct stat* old, bool* exists, std::string* reason) {
    *exists = ::stat(target.c_str(), old) == 0;
    if (!*exists) {
        if (errno == ENOENT) return true;
        *reason = std::string("cannot be looked at: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(old->st_mode)) {
        *reason = "it is not a plain file";
        return false;
    }
    if ((old->st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0) {
        *reason = "it is read-only";
        return false;
    }
    return true;
}

// Writes the temporary file of `w`; false, with nothing left behind and the
// reason in `reason`, when the target is refused or anything fails.
bool prepare(const file_write& w, prepared_write* p, std::string* reason) {
    p->target = link_target(w.path);
    struct stat old{};
    bool replacing = false;
    if (!replaceable(p->target, &old, &replacing, reason)) return false;
    const mode_t created = w.access == new_file::owner_only ? 0600 : 0666;
    int fd = create_temporary(folder_of(p->target), p->target.filename().string(), created, &p->temp);
    if (fd < 0) {
        *reason = std::string("cannot create a file beside it: ") + std::strerror(errno);
        p->temp.clear();  // a name tried last may be another's file
        return false;
    }
    // before any content goes in: a private file never stands readable
    bool ok = !replacing || fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && write_all(fd, w.content.data(), w.content.size()) && fsync(fd) == 0;
    if (!ok) *reason = std::string("cannot be written: ") + std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        *reason = std::string("cannot be written: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(p->temp.c_str());
        p->temp.clear();
    }
    return ok;
}

void remove_prepared(const std::vector<prepared_write>& ready) {
    for (const prepared_write& p : ready)
        if (!p.temp.empty()) ::unlink(p.temp.c_str());
}

// The change record's text: each temporary file and the file it replaces,
// every name ended by a NUL, which no path holds.
std::string change_record_text(const std::vector<prepared_write>& ready) {
    std::string text;
    for (const prepared_write& p : ready) {
        text += p.temp + '\0';
        text += p.target.string() + '\0';
    }
    return text;
}

// Puts the change record in place in `folder`, written beside it first, so
// that it stands whole or not at all: from its rename on the save is one to
// complete.
bool commit_change_record(const fs::path& folder, const std::vector<prepared_write>& ready, std::string* reason) {
    prepared_write record;
    if (!prepare({(folder / change_record).string(), change_record_text(ready), new_file::owner_only}, &record,
                 reason))
        return false;
    if (std::rename(record.temp.c_str(), record.target.c_str()) != 0 || !sync_folder(folder)) {
        *reason = std::string("cannot record the change: ") + std::strerror(errno);
        ::unlink(record.temp.c_str());
        return false;
    }
    return true;
}

// Whether `temp` names a temporary file of `target` beside it.
bool temporary_beside(const fs::path& temp, const fs::path& target) {
    return folder_of(temp) == folder_of(target) && !target.filename().empty() &&
           temporary_of(temp.filename().string()) == target.filename().string();
}

}  // namespace

bool write_together(const std::vector<file_write>& writes, std::vector<refused_write>* refused) {
    std::vector<prepared_write> ready(writes.size());
    std::string reason;
    for (size_t i = 0; i < writes.size(); ++i)
        if (!prepare(writes[i], &ready[i], &reason)) refused->push_back({writes[i].path, reason});
    if (!refused->empty()) {
        remove_prepared(ready);
        return false;
    }
    // one file is replaced whole by its rename; more need the record
    const fs::path record_folder = writes.empty() ? fs::path(".") : folder_of(writes[0].path);
    const bool recorded = writes.size() > 1;
    if (recorded && !commit_change_record(record_folder, ready, &reason)) {
        remove_prepared(ready);
        for (const file_write& w : writes) refused->push_back({w.path, reason});
        return false;
    }
    bool renamed_all = true;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (std::rename(ready[i].temp.c_str(), ready[i].target.c_str()) == 0) continue;
        refused->push_back({writes[i].path, std::string("cannot be renamed into place: ") + std::strerror(errno)});
        renamed_all = false;
        // without a record nothing will complete it: nothing is left behind
        if (!recorded) ::unlink(ready[i].temp.c_str());
    }
    for (size_t i = 0; i < writes.size(); ++i)
        if (!sync_folder(folder_of(ready[i].target)))
            refused->push_back({writes[i].path, std::string("its folder cannot be flushed: ") + std::strerror(errno)});
    // a rename that failed stays for the next start to complete
    if (recorded && renamed_all && refused->empty()) {
        ::unlink((record_folder / change_record).c_str());
        sync_folder(record_folder);
    }
    return refused->empty();
}

bool finish_interrupted_save(const std::string& folder, std::vector<std::string>* completed) {
    const fs::path record = fs::path(folder) / change_record;
    std::string text;
    if (read_bounded(record.string(), 1 << 16, &text) == read_result::missing) return true;
    bool ok = true;
    std::vector<fs::path> names;
    for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        names.emplace_back(text.substr(at, end - at));
    for (size_t i = 0; i + 1 < names.size(); i += 2) {
        const fs::path& temp = names[i];
        const fs::path& target = names[i + 1];
        struct stat st{};
        // a temporary file already renamed is gone: that part was done
        if (!temporary_beside(temp, target) || ::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (std::rename(temp.c_str(), target.c_str()) == 0 && sync_folder(folder_of(target)))
            completed->push_back(target.string());
        else
            ok = false;
    }
    if (!ok) return false;
    return ::unlink(record.c_str()) == 0 && sync_folder(folder_of(record));
}

bool write_atomically(const std::string& path, const std::string& content, new_file access) {
    std::vector<refused_write> refused;
    return write_together({{path, content, access}}, &refused);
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
