// The real program in a real terminal: a detached tmux session of its own,
// driven with send-keys and read with capture-pane.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

// Runs a shell command and returns what it printed.
inline std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

class TmuxSession {
public:
    // Starts `program` with `arguments` in a terminal of `columns` x `rows`.
    // When the program ends, the pane prints "QUILLON-EXIT=<status>" and the
    // terminal's modes (stty -a), then stays open.
    TmuxSession(const std::string& program, const std::string& arguments, int columns = 80, int rows = 25) {
        static int sessions = 0;
        socket_ = "quillon-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
        script_ = "/tmp/" + socket_ + ".sh";
        std::ofstream(script_) << program << " " << arguments << "\n"
                               << "echo QUILLON-EXIT=$?\n"
                               << "stty -a | tr '\\n' ' '\n"
                               << "echo\n"
                               << "exec sleep 600\n";
        tmux("-f /dev/null new-session -d -s main -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
             " -e LANG=C.UTF-8 'sh " + script_ + "'");
    }
    ~TmuxSession() {
        tmux("kill-server");
        std::remove(script_.c_str());
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    std::string tmux(const std::string& arguments) const {
        return shell_output("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
    }
    std::string screen() const { return tmux("capture-pane -p -t main"); }
    // The screen with lines the terminal wrapped joined again.
    std::string joined_screen() const { return tmux("capture-pane -p -J -t main"); }
    // One row of the screen, 1-based.
    std::string row(int r) const {
        std::string s = screen();
        size_t at = 0;
        for (int i = 1; i < r && at != std::string::npos; ++i) {
            at = s.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        if (at == std::string::npos) return {};
        return s.substr(at, s.find('\n', at) - at);
    }
    void keys(const std::string& names) const { tmux("send-keys -t main " + names); }
    void resize(int columns, int rows) const {
        tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    // The program's process: the one child of the pane's shell.
    pid_t program_pid() const {
        std::string shell = tmux("display -p -t main '#{pane_pid}'");
        std::ifstream children("/proc/" + std::to_string(std::stoi(shell)) + "/task/" +
                               std::to_string(std::stoi(shell)) + "/children");
        pid_t pid = 0;
        children >> pid;
        return pid;
    }

    // Polls until `ready` holds, at most `seconds`; true when it did. A look
    // at the screen costs a shell and a tmux client, some 10 ms of processor:
    // a long wait (a start-up, a run) looks less often, so that the tests
    // that run beside it keep the processor.
    static bool eventually(const std::function<bool()>& ready, double seconds = 10) {
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (ready()) return true;
            const bool long_wait = std::chrono::steady_clock::now() - start > std::chrono::seconds(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(long_wait ? 100 : 20));
        }
        return ready();
    }
    bool shows(const std::string& text, double seconds = 10) const {
        return eventually([&] { return screen().find(text) != std::string::npos; }, seconds);
    }
    bool hides(const std::string& text, double seconds = 10) const {
        return eventually([&] { return screen().find(text) == std::string::npos; }, seconds);
    }
    // Types `names` until `text` shows, at most three times: a key typed
    // while the console still finishes the last command is dropped with the
    // rest of the type-ahead, as the operator's would be.
    bool opens(const std::string& names, const std::string& text) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            keys(names);
            if (shows(text, 3)) return true;
        }
        return false;
    }
    // The program's exit status once it has ended; -1 if it did not. A
    // program killed outright leaves the cursor where it was, so the line
    // may wrap at the last column.
    int exit_status(double seconds = 10) const {
        std::smatch m;
        std::string s;
        eventually([&] {
            s = joined_screen();
            return std::regex_search(s, m, std::regex("QUILLON-EXIT=(\\d+)"));
        }, seconds);
        return m.empty() ? -1 : std::stoi(m[1]);
    }

private:
    std::string socket_;
    std::string script_;  // what the pane runs
};

// Whether process `pid` has ended. A program orphaned by its closed terminal
// is reaped by whatever adopts it, maybe much later; as a zombie it has
// ended all the same.
inline bool process_ended(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t after_name = line.rfind(')');
    return after_name != std::string::npos && line.compare(after_name, 3, ") Z") == 0;
}

// The position readout of a screen row of the control screen: a sign and
// 0000.0000 (the whole row when there is none).
inline std::string position_readout(const TmuxSession& t, int row) {
    std::smatch m;
    const std::string text = t.row(row);
    return std::regex_search(text, m, std::regex("[ -][0-9]{4}\\.[0-9]{4}")) ? m.str() : text;
}
