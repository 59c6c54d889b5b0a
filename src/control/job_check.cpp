// The check of a loaded program: `quillon run` in a child process, from the
// machine's state as it stands, and the reading of what it found.
//
// The child gets a private folder: SETUP.INI, GCODE.INI and SCREEN.INI
// written from the live records (the texts the console saves at its end)
// into a machine folder of its own, beside links to what a run reads of
// the real one (DEFAULTS.DEF, GCODE/ and the programs a run may chain to).
// So it starts where the machine stands, with its offsets, tool and units,
// and the modal state a run starts with; it reads the same program through
// the same runner, interpreter and kernel. What it writes (its summary,
// its errors, its report) it makes new beside that folder, never through a
// link. It runs in the idle classes and dies with the console; the console
// holds a lock on the folder while it lives, so that a console started
// later removes the folders of consoles that are gone. The console only
// looks at the child while it waits for a key, and reads its report (a few
// MB at most) in slices of a few milliseconds, so neither keys nor the tick
// wait for it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <strings.h>
#include <string>
#include <vector>

#include "control/control.h"
#include "gcode/runner.h"
#include "operator/operator.h"
#include "platform/launch.h"
#include "setup/setup.h"

namespace {

namespace fs = std::filesystem;

constexpr auto slice = std::chrono::milliseconds(5);  // longest stretch of reading between two looks at the keys
const char* const state_files[] = {"SETUP.INI", "GCODE.INI", "SCREEN.INI"};

// The one check of the console.
struct check_state {
    std::string executable;  // the `quillon` program that checks; empty: none
    job_check found;         // what current_job_check() tells
    int pid = -1;            // the child while it runs
    std::string folder;      // its private folder; empty when there is none
    int lock = -1;           // the folder, opened and locked while it is this console's
    std::string program;     // the program checked, as the child was given it
    std::string machine;     // the state it started from: the texts of the three files
    // reading its report, after the child has ended
    std::ifstream report;
    std::unique_ptr<check_report_reader> reader;
};
check_state check;

// The machine state a run would start from, as the three files' texts.
// The jog mode and increment are left out: a run does not use them. False
// when a record cannot be written as a file that loads again.
bool machine_state_texts(const console_state* c, std::string texts[3]) {
    soft_setup software = c->software;
    // the factory's locked password cannot be written; the check asks for none
    if (std::strcmp(software.password, locked_password) == 0) std::strcpy(software.password, "none");
    control ctrl = c->ctrl;
    ctrl.jog_type = 0;
    ctrl.jog_inc = 0;
    return setup_file_text(&c->hardware, &software, &texts[0]) && gcode_file_text(&c->gcode, &texts[1]) &&
           screen_file_text(&c->world, &c->pt, &ctrl, &texts[2]);
}

std::string joined(const std::string texts[3]) { return texts[0] + '\n' + texts[1] + '\n' + texts[2]; }

constexpr const char* folder_prefix = "quillon-check.";

void remove_folder() {
    if (check.folder.empty()) return;
    std::error_code ec;
    fs::remove_all(check.folder, ec);
    check.folder.clear();
    if (check.lock >= 0) ::close(check.lock);
    check.lock = -1;
}

fs::path temp_folder() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : temp;
}

// The folder at `path`, opened and locked, when it is a check folder of
// this user that no console holds; else -1.
int abandoned_folder(const fs::path& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// The check folders of consoles that ended without removing theirs (killed).
void sweep_abandoned_folders() {
    std::error_code ec;
    for (auto it = fs::directory_iterator(temp_folder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().rfind(folder_prefix, 0) != 0) continue;
        const int fd = abandoned_folder(it->path());
        if (fd < 0) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
        ::close(fd);
    }
}

// Ends the child and the reading, removes the folder; `found` stays.
void end_child() {
    if (check.pid > 0) launch::stop_child(check.pid);
    check.pid = -1;
    check.reader.reset();
    if (check.report.is_open()) check.report.close();
    remove_folder();
}

void fail(const std::string& why) {
    end_child();
    check.found = job_check{};
    check.found.state = job_check::failed;
    check.found.failure = why;
}

// `text` as the new file `path`: never through a link, never over a file.
bool write_new_file(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = true;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        written = n > 0 || (n < 0 && errno == EINTR);
        if (n > 0) done += size_t(n);
    }
    return ::close(fd) == 0 && written;
}

// What a run reads of the machine folder besides the three state files:
// the factory values and the programs it may chain to, named from the
// machine folder.
bool run_reads(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    if (name == "DEFAULTS.DEF" || name == "GCODE") return true;
    std::error_code ec;
    const bool program = name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".TXT") == 0;
    return program && entry.is_regular_file(ec);
}

// The private folder: locked while it is this console's, with the machine
// folder the child takes for its own inside it (`home`): the state files
// written, what a run reads of the machine folder (the current folder)
// linked.
bool make_state_folder(const std::string texts[3], std::string* error) {
    std::string name = (temp_folder() / (std::string(folder_prefix) + "XXXXXX")).string();
    if (!mkdtemp(name.data())) {
        *error = std::string("no folder for the check: ") + std::strerror(errno);
        return false;
    }
    check.folder = name;
    check.lock = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const fs::path home = fs::path(name) / "home";
    if (check.lock < 0 || flock(check.lock, LOCK_EX | LOCK_NB) != 0 || mkdir(home.c_str(), 0700) != 0) {
        *error = std::string("no folder for the check: ") + std::strerror(errno);
        return false;
    }
    for (int i = 0; i < 3; ++i)
        if (!write_new_file(home / state_files[i], texts[i])) {
            *error = std::string("cannot write ") + state_files[i] + " for the check";
            return false;
        }
    std::error_code ec;
    for (auto it = fs::directory_iterator(fs::current_path(ec), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (!run_reads(*it)) continue;
        std::error_code ignored;
        fs::create_symlink(it->path(), home / it->path().filename(), ignored);
    }
    return true;
}

// The tick rate the console runs at, so that the check's speed limits and
// times are the same; none before the tick has started.
std::vector<std::string> tick_rate_of(const console_state* c) {
    const double dt = c->software.dt;
    if (!(dt > 0)) return {};
    return {"--tick-rate=" + std::to_string(std::lround(1 / dt))};
}

std::string first_line_of(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The child has ended by itself: its summary read, its report opened for
// reading.
void child_exited() {
    check.pid = -1;
    std::ostringstream summary;
    summary << std::ifstream(fs::path(check.folder) / "summary.json").rdbuf();
    std::string error;
    job_check found;
    found.state = job_check::running;
    if (!read_check_summary(summary.str(), check.program, &found, &error)) {
        // what it said on its way out tells more than a summary that is not there
        const std::string said = first_line_of((fs::path(check.folder) / "errors.txt").string());
        fail(summary.str().empty() && !said.empty() ? said : error);
        return;
    }
    check.found = found;
    check.report.open(fs::path(check.folder) / "report.txt");
    if (!check.report) {
        fail("the check wrote no report");
        return;
    }
    check.reader = std::make_unique<check_report_reader>(&check.found);
}

// Reads the report for one slice; at its end the check is done.
void read_report() {
    const auto until = std::chrono::steady_clock::now() + slice;
    std::string line, error;
    for (int n = 0;; ++n) {
        if (n % 64 == 0 && std::chrono::steady_clock::now() > until) return;
        if (!std::getline(check.report, line)) break;
        if (!check.reader->read(line, &error)) {
            fail(error);
            return;
        }
    }
    check.found.state = job_check::done;
    end_child();
}

bool program_loaded(const console_state* c) { return !c->program.empty() && std::strcmp(c->ctrl.file, "NONE") != 0; }

// A run would start at the program's first line with the modal state of a
// fresh start: nothing paused, nothing skipped, no chained file open.
bool program_at_start(const console_state* c) {
    std::error_code ec;
    return runner.ifp && runner.fpos1 == 0 && c->ctrl.M00 != 1 && fs::equivalent(runner.path, c->program, ec);
}

}  // namespace

const job_check& current_job_check() { return check.found; }

void enable_job_checks(const std::string& executable) {
    check.executable = executable;
    if (!executable.empty()) sweep_abandoned_folders();
}

bool job_check_busy() { return check.pid > 0 || check.reader != nullptr; }

void cancel_job_check() {
    end_child();
    check.found = job_check{};
    check.machine.clear();
    check.program.clear();
}

void start_job_check(const console_state* c) {
    cancel_job_check();
    if (check.executable.empty() || !program_loaded(c)) return;
    std::error_code ec;
    check.program = fs::absolute(c->program, ec).string();
    std::string texts[3], error;
    if (!machine_state_texts(c, texts)) {
        fail("the machine state cannot be written for the check");
        return;
    }
    check.machine = joined(texts);
    if (!make_state_folder(texts, &error)) {
        fail(error);
        return;
    }
    const fs::path folder(check.folder);
    std::vector<std::string> words = {check.executable, "run", "--home=" + (folder / "home").string(), "--json"};
    for (const std::string& option : tick_rate_of(c)) words.push_back(option);
    for (const std::string& word : {"--check-report=" + (folder / "report.txt").string(), std::string("--"), check.program})
        words.push_back(word);
    check.pid = launch::start_in_background(words, (folder / "home").string(), (folder / "summary.json").string(),
                                            (folder / "errors.txt").string(), &error);
    if (check.pid < 0) {
        fail(error);
        return;
    }
    check.found.state = job_check::running;
}

void follow_job_check(const console_state* c) {
    if (!program_loaded(c)) {
        if (check.found.state != job_check::none) cancel_job_check();
        return;
    }
    if (check.executable.empty() || !program_at_start(c)) return;
    std::error_code ec;
    std::string texts[3];
    const bool same_program = fs::absolute(c->program, ec).string() == check.program;
    if (same_program && machine_state_texts(c, texts) && joined(texts) == check.machine) return;
    start_job_check(c);
}

void tend_job_check() {
    if (check.pid > 0) {
        int status = 0;
        switch (launch::poll_child(check.pid, &status)) {
        case launch::child_end::running: return;
        case launch::child_end::exited: child_exited(); break;
        case launch::child_end::killed:
            check.pid = -1;
            fail("the check was ended by signal " + std::to_string(status));
            return;
        }
    }
    if (check.reader) read_report();
}
