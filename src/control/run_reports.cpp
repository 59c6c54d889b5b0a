// The files of a dry run's reports: opened before the run, so that a path
// that cannot be written stops it before anything runs, and finished after.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "control/run_report.h"

namespace {

// Whether `a` and `b` name one file, be it there yet or not.
bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    // The error code keeps filesystem errors from throwing; a failed existence check counts as
    // absent, so the path comparison below decides.
    std::error_code ec;
    // When both files exist, equivalent compares the files themselves, so two different paths to
    // one file match.
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    // With either file not yet made, weakly_canonical resolves the part of the path that exists
    // and normalises the rest, so "./a.svg" and "a.svg" compare equal.
    return fs::weakly_canonical(fs::absolute(a, ec), ec) == fs::weakly_canonical(fs::absolute(b, ec), ec);
}

// Mode "w" truncates. On failure, error gets the reason from errno and the null return tells the
// caller.
std::FILE* open_for_writing(const std::string& path, const char* what, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) *error = std::string("cannot write the ") + what + " " + path + ": " + std::strerror(errno);
    return f;
}

}  // namespace

// The watch goes first, as it was handed moves_ and the picture. Files still open are then closed
// without the write check that finish makes.
run_reports::~run_reports() {
    watch_.reset();
    if (moves_) std::fclose(moves_);
    if (svg_) std::fclose(svg_);
}

bool run_reports::open(const std::string& moves_path, const std::string& svg_path, const std::string& program_path,
                       std::string* error) {
    // An empty path means that report is not wanted. Every clash is checked before any file is
    // opened, so a refusal truncates nothing.
    for (const std::string& out : {moves_path, svg_path}) {
        if (!out.empty() && same_file(out, program_path)) {
            *error = "will not write a report over the program " + out;
            return false;
        }
    }
    if (!moves_path.empty() && same_file(moves_path, svg_path)) {
        *error = "the moves log and the toolpath picture would both be " + svg_path;
        return false;
    }
    moves_path_ = moves_path;
    svg_path_ = svg_path;
    // If the moves log opens but the picture does not, moves_ stays open until the destructor
    // closes it.
    if (!moves_path.empty() && !(moves_ = open_for_writing(moves_path, "moves log", error))) return false;
    if (!svg_path.empty() && !(svg_ = open_for_writing(svg_path, "toolpath picture", error))) return false;
    // The picture is built only when there is an open file to draw it into.
    if (svg_) picture_ = std::make_unique<toolpath_picture>();
    return true;
}

void run_reports::watch(const console_state* c) {
    // Either stream or the picture may be null here. The watch is made only when at least one
    // report is open.
    if (moves_ || svg_) watch_ = std::make_unique<run_watch>(c, moves_, picture_.get());
}

void run_reports::paused(long line) {
    if (watch_) watch_->paused(line);
}

// A file never opened counts as written. ferror is read before fclose, since the stream cannot be
// queried after. The pointer is cleared, so the destructor does not close it twice.
bool run_reports::close(std::FILE** f, const std::string& path, std::string* error) {
    if (!*f) return true;
    const bool written = std::ferror(*f) == 0;
    const bool closed = std::fclose(*f) == 0;
    *f = nullptr;
    if (written && closed) return true;
    *error = "cannot write " + path;
    return false;
}

bool run_reports::finish(const std::string& title, double seconds, bool inch, std::string* error) {
    // The watch, which draws into the picture, ends before the picture is written.
    watch_.reset();
    if (picture_) picture_->write_svg(svg_, title, seconds, inch);
    // The log's result is held rather than returned, so the picture is still closed when the log
    // failed. If both fail, error keeps the picture's message.
    const bool log_written = close(&moves_, moves_path_, error);
    return close(&svg_, svg_path_, error) && log_written;
}
