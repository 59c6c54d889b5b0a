// The runner on a program file in a temporary folder, with an interpreter
// that records every call it is handed and a console that answers from a
// script.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "setup/setup.h"
#include "../support/temp_folder.h"

// The calls as text: "G1 X1 / M30" (a word: letter and %g value; "/" the
// end of a line; "<1>", "<2>" the mode calls).
inline std::string& recorded_calls() {
    static std::string calls;
    return calls;
}

// Statuses the interpreter returns once each, as a stop of the machine
// would: {"X2 /", 22} answers 22 to the first call after which the calls of
// the run end with "X2 /" (the end of the line of X2).
struct scripted_status {
    std::string after;
    int status;
};
inline std::vector<scripted_status>& scripted_statuses() {
    static std::vector<scripted_status> script;
    return script;
}

// Acts on M0, M30 and M99 as the interpreter does, and on the script;
// everything else is done.
inline int recording_interpreter(hard_setup*, soft_setup*, gcode_setup*, control*, pos*, int ch, double num) {
    std::string& calls = recorded_calls();
    char word[48];
    if (ch == gcode_single_block || ch == gcode_continuous)
        std::snprintf(word, sizeof word, "<%d>", ch);
    else if (ch == gcode_end_of_line)
        std::snprintf(word, sizeof word, "/");
    else
        std::snprintf(word, sizeof word, "%c%g", ch, num);
    if (!calls.empty()) calls += ' ';
    calls += word;
    auto& script = scripted_statuses();
    for (auto it = script.begin(); it != script.end(); ++it) {
        if (!calls.ends_with(it->after)) continue;
        const int status = it->status;
        script.erase(it);
        return status;
    }
    if (ch == 'M' && num == 0) return gcode_stopped;
    if (ch == 'M' && num == 30) return gcode_end;
    if (ch == 'M' && num == 99) return gcode_rerun;
    return 1;
}

class scripted_console final : public run_console {
public:
    void no_program() override { events.push_back("no program"); }
    bool confirm_run(bool) override { return confirm; }
    void run_begins(bool redraw_modes) override { events.push_back(redraw_modes ? "begin fresh" : "begin"); }
    void run_ends(int status) override { events.push_back("end " + std::to_string(status)); }
    void message(const char* text) override { messages.push_back(text); }
    void line_finished() override { ++lines_finished; }
    void list_at(long offset) override { events.push_back("list at " + std::to_string(offset)); }
    void rewound() override { events.push_back("rewound"); }
    bool continue_line() override {
        ++continues;
        return continues != decline_continue_at;
    }
    bool run_again(bool chained) override {
        events.push_back(chained ? "chain" : "rerun");
        return chained || reruns_allowed-- > 0;
    }
    void called(int, double, int) override {}

    bool confirm = true;
    int decline_continue_at = 0;  // the "Continue?" (1-based) answered with Esc
    int reruns_allowed = 0;       // restarts after M99 the console agrees to
    int continues = 0;
    int lines_finished = 0;
    std::vector<std::string> events;
    std::vector<std::string> messages;
};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_runner_state();
        recorded_calls().clear();
        scripted_statuses().clear();
        define_data(&hardware, &software);
        std::snprintf(ctrl.file, sizeof ctrl.file, "TEST.TXT");
        ctrl.pty = 1;
    }
    void TearDown() override { close_program(); }

    void open(const std::string& text, const std::string& name = "P.TXT") {
        TempFolder::write(name, text);
        ASSERT_TRUE(open_program(name));
    }
    // Runs (or resumes) the open program; the calls of this run alone.
    std::string run(bool line_by_line = false) {
        recorded_calls().clear();
        status = run_program(records(), console, line_by_line);
        return recorded_calls();
    }
    run_records records() { return run_records{&hardware, &software, &gcode, &ctrl, &world, recording_interpreter}; }

    TempFolder folder;
    hard_setup hardware{};
    soft_setup software{};
    gcode_setup gcode{};
    control ctrl{};
    pos world{};
    scripted_console console;
    int status = 0;
};
