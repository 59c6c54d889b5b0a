// How far a running program has got: the machine time its job has taken
// and the time the check expects the rest to take, on the row below the
// listing (row 18, inside the listing frame, which nothing else uses).
//
// The check tells when its run began the kernel's elements. A run of the
// same program from its start makes the same elements in the same order, so
// the console counts them as its kernel begins them: standing `into` seconds
// into element k, the job has done what the check did up to
//
//     done = t(k) + min(t(k+1) - t(k), into / pace)
//
// and the rest is (T - done) * pace, with T the check's machine time and
// pace the job's own time over the check's up to element k (feed-rate
// keys, a slower tick), once that is long enough to tell. The row is
// written at every readout refresh while the machine moves, at most a few
// times a second, and at every line.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "control/control.h"
#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "kernel/kernel.h"
#include "platform/screen.h"
#include "platform/tick.h"

namespace {

constexpr int row = 18, left = 43, width = 36;
constexpr unsigned char attr = 0 * 16 + 11;     // light cyan on black
constexpr double basis_s = 5;                   // check time done before its pace is trusted, s
constexpr double slowest = 4, fastest = 0.25;   // bounds of the observed pace, job time per check time
constexpr double shown_period_s = 0.2;          // between two writes of the row while moving

// One job: the loaded program from where a fresh run began, through its
// pauses, resumes and passes.
struct job_clock {
    std::string program;         // the job's program
    bool counting = false;       // it began at the program's start: its elements are the check's
    long long element = -1;      // the element running, counted from the pass's start; -1 before the first
    double element_began = 0;    // job time when it began, s
    double elapsed_before = 0;   // s, of the job's earlier runs
    double run_began = 0;        // tick clock when the current run began, s
    bool running = false;
    bool another_pass = false;   // the last run ended to run the program again (M99)
    double last_shown = 0;       // tick clock, s
};
job_clock job;

double now() { return tick_source().now(); }

double elapsed() { return job.elapsed_before + (job.running ? now() - job.run_began : 0); }

void show(const std::string& text) {
    for (int i = 0; i < width; ++i)
        video::poke(left + i, row, i < int(text.size()) ? static_cast<unsigned char>(text[i]) : ' ', attr);
}

void show_progress(bool ended = false) {
    const double spent = elapsed();
    double remaining = -1;
    if (!ended && job.counting)
        remaining = remaining_machine_time(current_job_check(), job.element, spent - job.element_began,
                                           job.element_began);
    show(progress_text(spent, remaining));
    job.last_shown = now();
}

void readouts_refreshed() {
    if (now() - job.last_shown >= shown_period_s) show_progress();
}

// Counts the elements the kernel begins while the job runs.
class element_counter final : public motion_observer {
public:
    void element_begins(int, const pos&, const double[5], float, float) override {
        ++job.element;
        job.element_began = elapsed();
    }
    void piece_ends(const pos&, float) override {}
    void element_ends(const pos&, float, int) override {}
    void take_up(const double[axis_count], bool) override {}
    void dwell(float, bool, int) override {}
};
element_counter counter;

std::string clock_text(double seconds) {
    const long s = std::max(0L, long(seconds + 0.5));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

}  // namespace

double check_time_at(const job_check& check, double element) {
    const auto& times = check.element_times;
    if (check.state != job_check::done || times.empty() || check.elements <= 0) return -1;
    if (element >= double(check.elements)) return check.machine_time_s;
    element = std::max(0.0, element);
    // the last time at or before the element, and the next one (the end of the run past the last)
    auto after = std::upper_bound(times.begin(), times.end(), element,
                                  [](double e, const std::pair<long long, double>& t) { return e < double(t.first); });
    if (after == times.begin()) return times.front().second;
    const auto& before = *(after - 1);
    const double next_element = after == times.end() ? double(check.elements) : double(after->first);
    const double next_time = after == times.end() ? check.machine_time_s : after->second;
    const double f = (element - double(before.first)) / (next_element - double(before.first));
    return before.second + (next_time - before.second) * f;
}

double remaining_machine_time(const job_check& check, long long element, double into_element_s,
                              double elapsed_at_element_s) {
    const double begun = check_time_at(check, double(std::max(0LL, element)));
    if (begun < 0) return -1;
    if (element < 0) return check.machine_time_s;
    const double pace = begun < basis_s ? 1 : std::clamp(elapsed_at_element_s / begun, fastest, slowest);
    const double length = check_time_at(check, double(element) + 1) - begun;
    const double done = begun + std::clamp(into_element_s / pace, 0.0, length);
    return std::max(0.0, check.machine_time_s - done) * pace;
}

std::string progress_text(double elapsed_s, double remaining_s) {
    std::string text = "Elapsed " + clock_text(elapsed_s);
    if (remaining_s >= 0) text += "  Left " + clock_text(remaining_s);
    return text;
}

void progress_run_begins(const console_state* c, bool fresh) {
    const bool next_pass = fresh && job.another_pass && job.program == c->program;
    if (next_pass) {
        job.element = -1;
        job.element_began = job.elapsed_before;
    } else if (fresh || job.program != c->program) {
        job = job_clock{};
        job.program = c->program;
        job.counting = runner.ifp && runner.path == c->program && runner.fpos1 == 0;
    }
    job.another_pass = false;
    job.run_began = now();
    job.running = true;
    if (!motion.observer) motion.observer = &counter;
    motion.readouts_refreshed = readouts_refreshed;
    show_progress();
}

void progress_line_finished(const console_state*) { show_progress(); }

void progress_run_ends(const console_state*, int status) {
    job.elapsed_before = elapsed();
    job.running = false;
    job.another_pass = status == gcode_rerun;
    if (motion.observer == &counter) motion.observer = nullptr;
    motion.readouts_refreshed = nullptr;
    show_progress(status == gcode_end || status == gcode_rerun);
}
