#include "platform/launch.h"

#include <fcntl.h>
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

int start_in_background(const std::vector<std::string>& words, const std::string& folder, const std::string& output,
                        const std::string& errors, std::string* error) {
    if (words.empty()) {
        *error = "no program to start";
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    // the idle class: the child has only the time that no other program wants
    spawn_settings settings(folder, SCHED_IDLE);
    posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&settings.actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&settings.actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    if (const int failed = posix_spawn(&pid, argv[0], &settings.actions, &settings.attr, argv.data(), environ)) {
        *error = std::string("cannot start ") + words[0] + ": " + std::strerror(failed);
        return -1;
    }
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
