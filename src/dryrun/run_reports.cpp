// The files of a dry run's reports: made before the run, so that a path
// that cannot be written stops it before anything runs, and put in their
// places after it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "dryrun/dryrun.h"
#include "platform/files.h"

namespace {

// Whether `a` and `b` name one file, be it there yet or not.
bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // When both exist, equivalent compares the files themselves, so two links to one file match.
    // Otherwise the absolute paths are compared with symbolic links in their existing part
    // resolved, so a report not yet written still matches a program at that path.
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(fs::absolute(a, ec), ec) == fs::weakly_canonical(fs::absolute(b, ec), ec);
}

// The permission bits that the umask leaves a new file.
mode_t new_file_mode() {
    // The umask can only be read by setting it, so it is put back at once; a mask of 022 gives
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string cannot_write(const char* what, const std::string& path, int error) {
    std::string text = std::string("cannot write the ") + what + " " + path;
    // An error of 0 adds no reason to the text.
    return error ? text + ": " + std::strerror(error) : text;
}

}  // namespace

run_reports::~run_reports() {
    // The watch goes first because it holds the moves log's stream. Discarding deletes any
    // temporary files, so a run that never reaches finish leaves the old reports untouched.
    watch_.reset();
    if (check_out_) std::fclose(check_out_);
    discard(&moves_);
    discard(&svg_);
}

bool run_reports::create(report_file* f, const std::string& path, const char* what, std::string* error) {
    namespace fs = std::filesystem;
    f->path = path;
    f->what = what;
    // the run works in the machine folder: the report's place is fixed now
    std::error_code ec;
    f->target = fs::absolute(files::link_target(path), ec).string();
    struct stat old{};
    const bool exists = ::stat(f->target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        // a device or a pipe takes the report as it comes
        f->out = std::fopen(path.c_str(), "w");
        if (!f->out) *error = cannot_write(what, path, errno);
        return f->out != nullptr;
    }
    // Checked here because the rename needs only the folder's permission: without this, a
    // read-only report would still be replaced.
    if (exists && access(f->target.c_str(), W_OK) != 0) {
        *error = cannot_write(what, path, errno);
        return false;
    }
    const fs::path target(f->target);
    // The temporary file sits beside the target, so the final rename stays on one filesystem. The
    // leading dot hides it, and mkstemp fills in the XXXXXX.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = cannot_write(what, path, errno);
        return false;
    }
    // Kept before fchmod, so that discard unlinks the temporary file if a later step fails.
    f->temp = temp;
    // the report replaces the old one with its permissions, or is new
    if (fchmod(fd, exists ? old.st_mode & 07777 : new_file_mode()) != 0 || !(f->out = fdopen(fd, "w"))) {
        *error = cannot_write(what, path, errno);
        ::close(fd);
        discard(f);
        return false;
    }
    return true;
}

bool run_reports::close(report_file* f, std::string* error) {
    if (!f->out) return true;
    // Cleared so a failed flush can be told apart from one that set no reason; fclose may change
    // errno, so the reason is saved first.
    errno = 0;
    const bool written = std::fflush(f->out) == 0 && std::ferror(f->out) == 0;
    const int reason = errno;
    const bool closed = std::fclose(f->out) == 0;
    f->out = nullptr;
    if (written && closed) return true;
    *error = cannot_write(f->what, f->path, written ? errno : reason);
    return false;
}

bool run_reports::put_in_place(report_file* f, std::string* error) {
    // An empty temp means the report went straight to a device or pipe, or was already put in
    // place.
    if (f->temp.empty()) return true;
    if (std::rename(f->temp.c_str(), f->target.c_str()) != 0) {
        *error = cannot_write(f->what, f->path, errno);
        return false;
    }
    f->temp.clear();
    return true;
}

void run_reports::discard(report_file* f) {
    if (f->out) std::fclose(f->out);
    f->out = nullptr;
    // Both fields are cleared, so a second call does nothing more.
    if (!f->temp.empty()) ::unlink(f->temp.c_str());
    f->temp.clear();
}

bool run_reports::open(const std::string& moves_path, const std::string& svg_path, const std::string& program_path,
                       std::string* error) {
    for (const std::string& out : {moves_path, svg_path}) {
        if (!out.empty() && same_file(out, program_path)) {
            *error = "will not write a report over the program " + out;
            return false;
        }
    }
    // Two reports on one target would overwrite each other's temporary file when renamed.
    if (!moves_path.empty() && same_file(moves_path, svg_path)) {
        *error = "the moves log and the toolpath picture would both be " + svg_path;
        return false;
    }
    if (!moves_path.empty() && !create(&moves_, moves_path, "moves log", error)) return false;
    if (!svg_path.empty() && !create(&svg_, svg_path, "toolpath picture", error)) return false;
    // Without a picture stream no picture is made, and the watch gets a null pointer.
    if (svg_.out) picture_ = std::make_unique<toolpath_picture>();
    return true;
}

bool run_reports::open_check(const std::string& path, std::string* error) {
    // O_EXCL and O_NOFOLLOW make the open fail on any existing path or link. The check report is
    // always new and written straight to its path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || !(check_out_ = fdopen(fd, "w"))) {
        *error = cannot_write("check report", path, errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    check_path_ = path;
    check_ = std::make_unique<check_report>();
    return true;
}

run_watch* run_reports::watch(const machine_state* c) {
    watch_ = std::make_unique<run_watch>(c, moves_.out, picture_.get());
    watch_->report_to(check_.get());
    return watch_.get();
}

void run_reports::paused(long line) {
    if (watch_) watch_->paused(line);
}

bool run_reports::finish(const std::string& title, double seconds, bool inch, std::string* error) {
    // Resetting the watch unhooks it from the kernel before its stream is closed.
    watch_.reset();
    if (picture_) picture_->write_svg(svg_.out, title, seconds, inch);
    bool written = close(&moves_, error);
    // Both reports are closed even if the first fails; error keeps the last failure.
    written = close(&svg_, error) && written;
    if (check_out_) {
        const bool check_written = check_->write(check_out_) && std::fclose(check_out_) == 0;
        check_out_ = nullptr;
        if (!check_written) *error = cannot_write("check report", check_path_, errno);
        written = written && check_written;
    }
    // Renames happen only when every report was fully written, so a failed run leaves the old
    // reports in place.
    written = written && put_in_place(&moves_, error) && put_in_place(&svg_, error);
    discard(&moves_);
    discard(&svg_);
    return written;
}
