// How far a running program has got: the machine time its runs have taken
// and the time the check expects the rest to take, on the row below the
// listing (row 18, inside the listing frame, which nothing else uses).
//
// The check's moves log tells when its run reached each line. A run that
// now stands before line n has done what the check did up to the time it
// reached n; the rest is the check's whole time less that. The rest is
// scaled by how the job's own time compares with the check's over the part
// done so far (feed-rate keys, a slower tick), once that part is long enough
// to tell:
//
//     remaining = (T - t(n)) * elapsed / (t(n) - t(first))     when t(n) - t(first) >= basis
//     remaining =  T - t(n)                                     before that
//
// with T the check's machine time, t(k) the time it reached line k and
// `first` the line the job began at.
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
constexpr unsigned char attr = 0 * 16 + 11;  // light cyan on black
constexpr double basis_s = 5;                // check time done before its pace is trusted, s
constexpr double slowest = 4, fastest = 0.25;  // bounds of the observed pace, job time per check time

// One job: the loaded program from where a fresh run began, through its
// pauses and resumes.
struct job_clock {
    std::string program;           // the job's program
    std::vector<long> line_starts; // byte offset of each of its lines
    long first_line = 1;           // where the job began
    double elapsed_before = 0;     // s, of its earlier runs
    double run_began = 0;          // tick clock when the current run began, s
};
job_clock job;

double now() { return tick_source().now(); }

std::vector<long> line_starts_of(const std::string& path) {
    std::vector<long> starts{0};
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        long at = 0;
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0; at += long(got))
            for (size_t i = 0; i < got; ++i)
                if (chunk[i] == '\n') starts.push_back(at + long(i) + 1);
        std::fclose(f);
    }
    return starts;
}

// The line the runner reads next in the job's program; 0 when it reads
// another file (a chained one).
long next_line(const console_state* c) {
    if (runner.path != c->program || job.line_starts.empty()) return 0;
    return long(std::upper_bound(job.line_starts.begin(), job.line_starts.end(), runner.fpos1) -
                job.line_starts.begin());
}

void show(const std::string& text) {
    for (int i = 0; i < width; ++i)
        video::poke(left + i, row, i < int(text.size()) ? static_cast<unsigned char>(text[i]) : ' ', attr);
}

void show_progress(const console_state* c, double elapsed, bool ended = false) {
    const double remaining =
        ended ? -1 : remaining_machine_time(current_job_check(), job.first_line, next_line(c), elapsed);
    show(progress_text(elapsed, remaining));
}

std::string clock_text(double seconds) {
    const long s = std::max(0L, long(seconds + 0.5));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

}  // namespace

double remaining_machine_time(const job_check& check, long first_line, long next, double elapsed_s) {
    const std::vector<double>& reached = check.line_reached_s;
    if (check.state != job_check::done || next <= 0 || first_line <= 0) return -1;
    auto time_at = [&](long line) { return size_t(line) < reached.size() ? reached[line] : check.machine_time_s; };
    const double done = time_at(next), left = std::max(0.0, check.machine_time_s - done);
    const double progressed = done - time_at(first_line);
    if (progressed < basis_s) return left;
    return left * std::clamp(elapsed_s / progressed, fastest, slowest);
}

std::string progress_text(double elapsed_s, double remaining_s) {
    std::string text = "Elapsed " + clock_text(elapsed_s);
    if (remaining_s >= 0) text += "  Left " + clock_text(remaining_s);
    return text;
}

void progress_run_begins(const console_state* c, bool fresh) {
    if (fresh || job.program != c->program) {
        job.program = c->program;
        job.line_starts = line_starts_of(c->program);
        job.elapsed_before = 0;
        job.first_line = std::max(1L, next_line(c));
    }
    job.run_began = now();
    show_progress(c, job.elapsed_before);
}

void progress_line_finished(const console_state* c) { show_progress(c, job.elapsed_before + now() - job.run_began); }

void progress_run_ends(const console_state* c, int status) {
    job.elapsed_before += now() - job.run_began;
    show_progress(c, job.elapsed_before, status == gcode_end || status == gcode_rerun);
}
