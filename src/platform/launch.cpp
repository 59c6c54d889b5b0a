#include "platform/launch.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <strings.h>

extern char** environ;

namespace launch {
namespace {

// What the child must not inherit from the console: its blocked signals
// (the terminal thread takes them through a signalfd) and the real-time
// scheduling of the step loop. `policy`: the child's scheduling.
struct spawn_settings {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    explicit spawn_settings(const std::string& folder, int policy = SCHED_OTHER) {
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGPIPE}) sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        sched_param normal{};
        posix_spawnattr_setschedpolicy(&attr, policy);
        posix_spawnattr_setschedparam(&attr, &normal);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSCHEDULER);
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    ~spawn_settings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    spawn_settings(const spawn_settings&) = delete;
    spawn_settings& operator=(const spawn_settings&) = delete;
};

bool has_control_character(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 32 || u == 127;
    });
}

bool ends_with_any_case(const std::string& name, const std::string& extension) {
    return name.size() > extension.size() &&
           strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0;
}

bool by_name(const std::string& a, const std::string& b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

}  // namespace

bool run_and_wait(const std::vector<std::string>& words, const std::string& folder) {
    if (words.empty()) return false;
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    spawn_settings settings(folder);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &settings.actions, &settings.attr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return !(WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127));
}

namespace {

// A file the child writes: made new, never through a link, never over a
// file that is already there.
int new_output(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) *error = "cannot make " + path + ": " + std::strerror(errno);
    return fd;
}

// The lowest share of the disk: served only when no other program asks.
void idle_io_class() {
    constexpr int who_process = 1, class_idle = 3, class_shift = 13;
    syscall(SYS_ioprio_set, who_process, 0, class_idle << class_shift);
}

// In the child between fork and exec: only calls that are safe there in a
// program with threads. Reports errno through `report` when it cannot
// become the program.
[[noreturn]] void become(char* const argv[], const char* folder, pid_t parent, const int fds[3], int report) {
    // it dies with the console; a console gone before this line is not noticed by the kernel
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    sched_param none{};
    sched_setscheduler(0, SCHED_IDLE, &none);
    setpriority(PRIO_PROCESS, 0, 19);
    idle_io_class();
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGPIPE, SIGCHLD}) sigaction(s, &standard, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    for (int fd = 0; fd < 3; ++fd)
        if (dup2(fds[fd], fd) < 0) break;
    // nothing of the console's (its port, its keyboard, its terminal) goes with it
    if (report != 3) dup2(report, 3);
    fcntl(3, F_SETFD, FD_CLOEXEC);
    close_range(4, ~0U, 0);
    if (chdir(folder) == 0) execv(argv[0], argv);
    const int why = errno;
    (void)!write(3, &why, sizeof why);
    _exit(127);
}

}  // namespace

int start_in_background(const std::vector<std::string>& words, const std::string& folder, const std::string& output,
                        const std::string& errors, std::string* error) {
    if (words.empty()) {
        *error = "no program to start";
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    int fds[3] = {::open("/dev/null", O_RDONLY | O_CLOEXEC), new_output(output, error), -1};
    if (fds[1] >= 0) fds[2] = new_output(errors, error);
    int report[2] = {-1, -1};
    const bool ready = fds[0] >= 0 && fds[2] >= 0 && pipe2(report, O_CLOEXEC) == 0;
    if (ready && report[1] < 3) {
        // the child keeps its report on descriptor 3: move it out of the way of 0..2
        const int moved = fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        ::close(report[1]);
        report[1] = moved;
    }
    pid_t pid = -1;
    if (ready && report[1] >= 0) {
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) become(argv.data(), folder.c_str(), parent, fds, report[1]);
        if (pid < 0) *error = std::string("cannot start ") + words[0] + ": " + std::strerror(errno);
    } else if (error->empty()) {
        *error = std::string("cannot start ") + words[0] + ": " + std::strerror(errno);
    }
    for (int fd : {fds[0], fds[1], fds[2], report[1]})
        if (fd >= 0) ::close(fd);
    if (pid > 0) {
        // the report closes at the exec; an errno before it means the program never started
        int why = 0;
        ssize_t got;
        while ((got = read(report[0], &why, sizeof why)) < 0 && errno == EINTR) {
        }
        if (got == sizeof why) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            *error = std::string("cannot start ") + words[0] + ": " + std::strerror(why);
            pid = -1;
        }
    }
    if (report[0] >= 0) ::close(report[0]);
    return pid;
}

child_end poll_child(int pid, int* status) {
    int raw = 0;
    pid_t got;
    while ((got = waitpid(pid, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0) return child_end::running;
    if (got < 0 || !WIFEXITED(raw)) {
        *status = got < 0 ? -1 : WTERMSIG(raw);
        return child_end::killed;
    }
    *status = WEXITSTATUS(raw);
    return child_end::exited;
}

void stop_child(int pid) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::vector<std::string> shell_command(const char* setting, const char* name) {
    if (!setting || std::string_view(setting).find_first_not_of(" \t\n") == std::string_view::npos) return {};
    return {"/bin/sh", "-c", std::string(setting) + " \"$@\"", name};
}

std::vector<std::string> names_in_folder(const std::string& folder, const std::string& extension) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        std::string name = it->path().filename().string();
        if (ends_with_any_case(name, extension) && !has_control_character(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), by_name);
    return names;
}

}  // namespace launch
