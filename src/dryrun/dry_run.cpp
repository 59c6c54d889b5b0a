// `quillon run`: the headless dry run. The same runner, interpreter and
// kernel as the console, on the simulated machine in virtual time; the
// questions of a run are answered at once and the screen buffer is drawn
// on but never shown. What it reports comes from the records of the
// kernel (travel, observed element by element), the simulator (steps) and
// the virtual clock.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "dryrun/dryrun.h"
#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "kernel/kernel.h"
#include "platform/files.h"
#include "platform/tick.h"
#include "setup/setup.h"

namespace {

constexpr double mm_per_inch = 25.4;
const char* axis_names = "XYZA";
constexpr size_t warnings_listed = 20;  // in the text summary; the JSON has them all

// A figure with six places, as the JSON summary gives it: no "-0", and
// none of the binary fraction's noise (0.30000000000000004). Beyond 1e9
// there is no such fraction left; a value that is no number stays one
// (the JSON library writes it as null).
double six_places(double v) {
    if (!(std::fabs(v) < 1e9)) return v;
    return std::round(v * 1e6) / 1e6 + 0.0;
}

nlohmann::ordered_json json_point(const double v[4]) {
    return {{"x", six_places(v[0])}, {"y", six_places(v[1])}, {"z", six_places(v[2])}, {"a", six_places(v[3])}};
}

// `v` with `decimals` places as the text summary prints it: one that
// rounds to zero is zero (no "-0.0000"); one beyond every number says so.
std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return "out of range";
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0;
    char text[330];  // the largest double written out in full, with its places
    return std::string(text, std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals).ptr);
}

// "X 1.0000  Y ..." of a point.
std::string text_point(const double v[4]) {
    return "X " + fixed(v[0], 4) + "  Y " + fixed(v[1], 4) + "  Z " + fixed(v[2], 4) + "  A " + fixed(v[3], 4);
}

// "X 0.0000..80.0000  Y ..." of the ranges of four axes; an axis bounded by
// nothing is "any".
std::string text_ranges(const double low[4], const double high[4]) {
    std::string text;
    for (int axis = 0; axis < 4; ++axis) {
        text += std::string(axis ? "  " : "") + axis_names[axis] + " ";
        text += std::isinf(low[axis]) && std::isinf(high[axis]) ? "any"
                                                                 : fixed(low[axis], 4) + ".." + fixed(high[axis], 4);
    }
    return text;
}

// "  leaves the travel: 2", then a line for each of the first few moves.
void write_travel_exits(std::FILE* out, const std::vector<travel_exit>& exits, long total) {
    std::fprintf(out, "  leaves the travel: %ld\n", total);
    for (size_t i = 0; i < exits.size() && i < warnings_listed; ++i) {
        const travel_exit& e = exits[i];
        std::fprintf(out, "    line %ld%s%s: %c%c to %s (the travel ends at %s)\n", e.line, e.file.empty() ? "" : " of ",
                     e.file.c_str(), e.label, e.positive ? '+' : '-', fixed(e.at, 4).c_str(), fixed(e.end, 4).c_str());
    }
    const long listed = long(std::min(exits.size(), warnings_listed));
    if (total > listed)
        std::fprintf(out, "    and %ld more (--json lists the first %zu and the farthest)\n", total - listed,
                     travel_exits_listed);
}

}  // namespace

namespace {

const char* tick_rate_reason(const std::string& from) {
    if (from == "option") return "as --tick-rate asks";
    if (from == "console") return "the rate the console last ran at with this machine folder";
    return "the highest rate this computer's real-time budget allows";
}

}  // namespace

run_result run_error(const std::string& reason) { return {"error", 1, reason}; }

run_result result_of_status(int status, const soft_setup* s, bool stopped_at_pause) {
    if (status >= 3 && status <= 10) {
        const int axis = (status - 3) % 4;
        const char labels[] = {s->x_label, s->y_label, s->z_label, s->a_label};
        const char sign = status < 7 ? '+' : '-';
        return {"limit", 3, std::string("limit switch ") + labels[axis] + sign + " tripped (" + axis_names[axis] +
                                 (sign == '+' ? " moving positive)" : " moving negative)")};
    }
    if (status == status_estop) return {"estop", 4, "emergency stop"};
    if (status == status_no_feed) return run_error("a feed move without a feed rate (F)");
    if (status == status_unreachable) return run_error("a move, position or offset the machine cannot make");
    if (stopped_at_pause) return {"pause", 5, "program paused"};
    return {"end", 0, ""};
}

std::string summary_json(const run_summary& s) {
    nlohmann::ordered_json j;
    j["status"] = s.result.status;
    j["file"] = s.file;
    j["line"] = s.line;
    j["units"] = s.units;
    j["feed_unit"] = s.feed_unit;
    j["program"] = json_point(s.program);
    j["machine"] = json_point(s.machine);
    j["steps"] = {{"x", s.steps[0]}, {"y", s.steps[1]}, {"z", s.steps[2]}, {"a", s.steps[3]}};
    j["short_pulses"] = {{"x", s.short_pulses[0]}, {"y", s.short_pulses[1]}, {"z", s.short_pulses[2]},
                         {"a", s.short_pulses[3]}};
    j["machine_time_s"] = six_places(s.machine_time_s);
    j["tick_rate_hz"] = s.tick_rate;
    j["tick_rate_from"] = s.tick_rate_from;
    j["feed_length"] = six_places(s.feed_length);
    j["rapid_length"] = six_places(s.rapid_length);
    j["feed_rate"] = six_places(s.feed_rate);
    j["lines"] = s.lines;
    j["pauses"] = s.pauses;
    j["warnings"] = nlohmann::ordered_json::array();
    for (const run_warning& w : s.warnings) {
        nlohmann::ordered_json warning{{"line", w.line}};
        if (!w.file.empty()) warning["file"] = w.file;
        warning["word"] = w.word;
        warning["why"] = w.why;
        j["warnings"].push_back(warning);
    }
    j["message"] = s.result.message;
    j["start"] = json_point(s.start);
    j["extents"] = {{"program", {{"min", json_point(s.program_min)}, {"max", json_point(s.program_max)}}},
                    {"machine", {{"min", json_point(s.machine_min)}, {"max", json_point(s.machine_max)}}}};
    // an axis bounded by nothing has null for its ends: JSON has no infinity
    j["travel"] = {{"min", json_point(s.travel.low)}, {"max", json_point(s.travel.high)}};
    j["leaves_travel"] = nlohmann::ordered_json::array();
    for (const travel_exit& e : s.travel_exits) {
        nlohmann::ordered_json item;
        item["line"] = e.line;
        if (!e.file.empty()) item["file"] = e.file;
        item["axis"] = std::string(1, e.label);
        item["side"] = e.positive ? "+" : "-";
        item["at"] = six_places(e.at);
        item["end"] = six_places(e.end);
        j["leaves_travel"].push_back(item);
    }
    // the first ones and the farthest beyond each end are listed: how many were not
    j["leaves_travel_left_out"] = s.travel_exits_total - long(s.travel_exits.size());
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void write_summary_text(std::FILE* out, const run_summary& s) {
    std::fprintf(out, "%s: %s at line %ld%s%s\n", s.file.c_str(), s.result.exit_status == 0 ? "ended" : "stopped",
                 s.line, s.result.message.empty() ? "" : ": ", s.result.message.c_str());
    std::fprintf(out, "  program position  %s (%s)\n", text_point(s.program).c_str(), s.units.c_str());
    std::fprintf(out, "  machine position  %s\n", text_point(s.machine).c_str());
    std::fprintf(out, "  machine time %s s; feed %s, rapid %s %s; %ld lines run\n",
                 fixed(s.machine_time_s, 3).c_str(), fixed(s.feed_length, 4).c_str(), fixed(s.rapid_length, 4).c_str(),
                 s.units.c_str(), s.lines);
    std::fprintf(out, "  F words are in %s; the feed rate at the end is %s\n", s.feed_unit.c_str(),
                 fixed(s.feed_rate, 4).c_str());
    std::fprintf(out, "  timed at a tick rate of %u Hz: %s\n", s.tick_rate, tick_rate_reason(s.tick_rate_from));
    std::fprintf(out, "  motor steps  X %ld  Y %ld  Z %ld  A %ld\n", s.steps[0], s.steps[1], s.steps[2], s.steps[3]);
    if (std::any_of(s.short_pulses, s.short_pulses + 4, [](long n) { return n != 0; }))
        std::fprintf(out, "  step pulses shorter than the drivers take  X %ld  Y %ld  Z %ld  A %ld\n",
                     s.short_pulses[0], s.short_pulses[1], s.short_pulses[2], s.short_pulses[3]);
    std::fprintf(out, "  pauses: %zu", s.pauses.size());
    for (size_t i = 0; i < s.pauses.size(); ++i) std::fprintf(out, "%s%ld", i ? ", " : " at line ", s.pauses[i]);
    std::fprintf(out, "\n  warnings: %zu\n", s.warnings.size());
    for (size_t i = 0; i < s.warnings.size() && i < warnings_listed; ++i) {
        const run_warning& w = s.warnings[i];
        std::fprintf(out, "    line %ld%s%s: %s (%s)\n", w.line, w.file.empty() ? "" : " of ", w.file.c_str(),
                     w.word.c_str(), w.why.c_str());
    }
    if (s.warnings.size() > warnings_listed)
        std::fprintf(out, "    and %zu more (--json lists them all)\n", s.warnings.size() - warnings_listed);
    std::fprintf(out, "  start position    %s\n", text_point(s.start).c_str());
    std::fprintf(out, "  extents, program  %s\n", text_ranges(s.program_min, s.program_max).c_str());
    std::fprintf(out, "  extents, machine  %s\n", text_ranges(s.machine_min, s.machine_max).c_str());
    std::fprintf(out, "  machine travel    %s\n", text_ranges(s.travel.low, s.travel.high).c_str());
    write_travel_exits(out, s.travel_exits, s.travel_exits_total);
}

namespace {

// The operator of a dry run: accepts every question at once, counts the
// passes of a program that restarts itself and the lines run, and notes
// where the program first failed.
class dry_console final : public headless_console {
public:
    dry_console(run_watch* watch, long passes) : watch_(watch), passes_(passes) { remember_file(); }

    // A restart from a program already run (M99, or a chain back to an
    // earlier file) is a further pass; a chain to a new file is not.
    bool run_again(bool chained) override {
        const bool new_file = chained && remember_file();
        if (new_file) return true;
        return ++restarts_ < passes_;
    }

    void called(int ch, double, int status) override {
        if (ch == gcode_end_of_line) ++lines;
        if (failure == 0 && (status == status_no_feed || status == status_unreachable)) {
            failure = status;
            failed_at = watch_->source_of(status);
        }
        if (is_stop_status(status)) stopped_at = watch_->source_of(status);
        watch_->call_ended();
    }

    long lines = 0;  // end-of-line calls made: program lines run
    // The first failure of the program: a feed move without a feed rate or
    // a move the machine cannot make (the status), and the line of it.
    int failure = 0;
    run_watch::source failed_at{0, {}};
    // The line of the move a limit or the E-stop stopped: under the
    // look-ahead the runner has read a line further.
    run_watch::source stopped_at{0, {}};

private:
    // True when the open file was not run before in this dry run.
    bool remember_file() {
        std::error_code ec;
        return files_.insert(std::filesystem::weakly_canonical(runner.path, ec).string()).second;
    }

    run_watch* watch_;
    long passes_;
    long restarts_ = 0;
    std::set<std::string> files_;
};

// The words the run passed over, each once however often it was read
// (passes, a repeated line, a subprogram called twice): a warning is about
// the text of the program, which is the same every time.
class passed_words final : public word_listener {
public:
    explicit passed_words(run_watch* watch) : watch_(watch) {}

    void passed_over(const passed_word& w) override {
        if (!seen_.insert({runner.path, w.offset}).second) return;
        const run_watch::source at = watch_->source_at(w.offset);
        std::error_code ec;
        const std::string file = at.file.empty() ? "" : std::filesystem::absolute(at.file, ec).string();
        warnings.push_back({at.line, file, w.word, w.why});
    }

    std::vector<run_warning> warnings;

private:
    run_watch* watch_;
    std::set<std::pair<std::string, long>> seen_;  // file and offset of every word told of
};

// Prints the summary; false with a reason when the output cannot take it.
bool print_summary(const dry_run_options& options, const run_summary& s, std::string* error) {
    if (options.json)
        std::printf("%s\n", summary_json(s).c_str());
    else
        write_summary_text(stdout, s);
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    *error = std::string("cannot write the summary") + (errno ? std::string(": ") + std::strerror(errno) : "");
    return false;
}

// Makes `folder` current. Returns why it cannot be, or nothing.
std::string enter_folder(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return "the machine folder " + folder + " does not exist";
        return "cannot read the machine folder " + folder + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "the machine folder " + folder + " is not a folder";
    if (access(folder.c_str(), R_OK | X_OK) != 0 || chdir(folder.c_str()) != 0)
        return "cannot read the machine folder " + folder + ": " + std::strerror(errno);
    return {};
}

// Why the program at `path`, which could not be opened, cannot be read.
std::string why_unreadable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is not a plain file";
    if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return "it cannot be read";
}

// Why a settings file found in the machine folder is not used, as the
// console tells the operator.
std::string refusal_reason(const load_report& report) {
    switch (report.outcome) {
    case load_outcome::malformed: return "line " + std::to_string(report.line) + " is not valid";
    case load_outcome::not_a_file: return "it is not a plain file";
    case load_outcome::too_large: return "it is too large";
    default: return "it cannot be read";
    }
}

// The settings files the console would refuse: the run would not be the
// machine's, but one on the values they were to replace.
std::string refused_settings(const refused_files& refusals) {
    std::string text = "cannot use the settings file";
    for (size_t i = 0; i < refusals.size(); ++i)
        text += std::string(i ? "; " : " ") + refusals[i].name + ": " + refusal_reason(refusals[i].report);
    return text;
}

// The folder whose settings the run reads: the machine folder or, on a
// fresh install where the console has not made it yet, the shipped data it
// would be made from, which the run only reads. A folder named with --home
// or QUILLON_HOME must be there.
std::string settings_folder(const dry_run_options& options) {
    const std::string folder = files::machine_folder(options.home);
    const char* named = std::getenv("QUILLON_HOME");
    std::error_code ec;
    if (!options.home.empty() || (named && *named) || std::filesystem::exists(folder, ec)) return folder;
    std::vector<std::string> tried;
    const std::string shipped = files::find_shipped_folder(&tried);
    if (shipped.empty()) return folder;
    std::fprintf(stderr, "quillon: no machine folder %s yet: running with the shipped settings of %s\n",
                 folder.c_str(), shipped.c_str());
    return shipped;
}

// The rate the job is timed at: the one asked for, else the one the
// machine runs at: the console's last with this machine folder, else what
// the real-time tick would keep on this computer.
struct tick_rate_choice {
    std::uint32_t cap;  // Hz
    const char* from;   // as run_summary::tick_rate_from
};

tick_rate_choice run_tick_rate(const dry_run_options& options) {
    if (options.tick_rate != 0) return {options.tick_rate, "option"};
    if (const std::uint32_t kept = kept_tick_rate()) return {kept, "console"};
    const double budget = std::min(realtime_budget_rate(), double(guage_cap));
    return {static_cast<std::uint32_t>(budget), "realtime_budget"};
}

int unreadable(const dry_run_options& options, const std::string& what) {
    std::fprintf(stderr, "quillon: %s\n", what.c_str());
    run_summary s;
    s.result = run_error(what);
    s.file = options.program;
    std::string error;
    if (options.json && !print_summary(options, s, &error)) std::fprintf(stderr, "quillon: %s\n", error.c_str());
    return 1;
}

std::string feed_unit(const soft_setup* s) {
    return std::string(s->units == 1 ? "inch" : "mm") + (s->time == 60 ? "/min" : "/s");
}

// The figures of the machine and the run at the end.
run_summary summarise(const machine_state* c, const dry_console& console, const run_watch& watch,
                      const run_result& result, const std::string& file, long line, double seconds,
                      std::vector<long> pauses, std::vector<run_warning> warnings) {
    run_summary s;
    s.result = result;
    s.file = file;
    s.line = line;
    s.units = c->software.units == 1 ? "inch" : "mm";
    s.feed_unit = feed_unit(&c->software);
    s.feed_rate = c->ctrl.frate * (c->software.time == 60 ? 60.0 : 1.0);
    const int cs = c->ctrl.cs;
    const gcode_setup& g = c->gcode;
    const double world[4] = {c->world.x_pos, c->world.y_pos, c->world.z_pos, c->world.a_pos};
    const double off[4] = {g.x_coord[cs], g.y_coord[cs], g.z_coord[cs], g.a_coord[cs]};
    for (int k = 0; k < 4; ++k) {
        s.machine[k] = world[k];
        s.program[k] = world[k] - off[k];
    }
    simulated_machine_view view{};
    simulated_machine(&view);
    std::copy(view.steps, view.steps + 4, s.steps);
    std::copy(view.short_pulses, view.short_pulses + 4, s.short_pulses);
    const double per_mm = c->software.units == 1 ? 1 / mm_per_inch : 1;
    s.machine_time_s = seconds;
    s.feed_length = watch.feed_mm() * per_mm;
    s.rapid_length = watch.rapid_mm() * per_mm;
    s.lines = console.lines;
    s.pauses = std::move(pauses);
    s.warnings = std::move(warnings);
    watch.travel().summarise(&s);
    return s;
}

// The program as typed; a chained file with its whole path, since it may
// lie in the machine folder.
std::string shown_name(const dry_run_options& options, const std::string& path) {
    return path == options.program_path ? options.program : std::filesystem::absolute(path).string();
}

}  // namespace

int dry_run_main(const dry_run_options& options) {
    run_reports reports;
    std::string error;
    if (!reports.open(options.moves, options.svg, options.program_path, &error)) return unreadable(options, error);
    if (!options.check_report.empty() && !reports.open_check(options.check_report, &error))
        return unreadable(options, error);
    if (const std::string problem = enter_folder(settings_folder(options)); !problem.empty())
        return unreadable(options, problem);
    if (!open_program(options.program_path))
        return unreadable(options, "cannot read the program " + options.program + ": " +
                                       why_unreadable(options.program_path));

    machine_io_options io;
    io.port = "sim";
    io.virtual_time = true;
    io.keys = "terminal";  // no terminal is read: no key ever arrives
    hard_setup factory_hardware;
    soft_setup factory_software;
    define_data(&factory_hardware, &factory_software);
    if (!start_machine_io(io, &factory_hardware, &error)) return unreadable(options, error);
    static machine_state c;  // machine state stays off the heap
    const tick_rate_choice rate = run_tick_rate(options);
    c.tick_cap = rate.cap;
    refused_files refusals;
    if (!start_machine_state(&c, &error, &refusals)) {
        stop_machine_io(&error);
        return unreadable(options, error);
    }
    if (!refusals.empty()) {
        end_realtime();
        stop_machine_io(&error);
        return unreadable(options, refused_settings(refusals));
    }
    interpreter.operator_present = false;
    motion.readouts_shown = false;
    const double start_time = tick_source().now();
    run_watch* watch = reports.watch(&c);

    dry_console console(watch, options.passes);
    passed_words passed(watch);
    const run_records records{&c.hardware, &c.software, &c.gcode, &c.ctrl, &c.world, do_gcode, &passed};
    std::vector<long> pauses;
    int status;
    bool stopped_at_pause = false;
    for (;;) {
        status = run_program(records, console, false);
        if (status != gcode_stopped) break;
        pauses.push_back(line_at(runner.stop_path, runner.stop_offset));
        reports.paused(pauses.back());
        if (options.stop_at_pause) {
            stopped_at_pause = true;
            break;
        }
    }
    std::string stopped_in = runner.stop_path;
    long line = line_at(runner.stop_path, runner.stop_offset);
    auto stopped_by = [&](const run_watch::source& at) {
        stopped_in = at.file.empty() ? options.program_path : at.file;
        line = at.line;
    };
    if (console.failure != 0) {
        // the first failure is where the program went wrong, whatever came after it
        status = console.failure;
        stopped_by(console.failed_at);
    } else if (is_stop_status(status)) {
        stopped_by(console.stopped_at);
    }
    std::vector<run_warning> warnings = std::move(passed.warnings);
    warnings.insert(warnings.end(), watch->feed_warnings().begin(), watch->feed_warnings().end());
    // the program's own lines first, in their order
    std::stable_sort(warnings.begin(), warnings.end(), [](const run_warning& a, const run_warning& b) {
        return std::make_pair(!a.file.empty(), a.line) < std::make_pair(!b.file.empty(), b.line);
    });
    run_summary s = summarise(&c, console, *watch, result_of_status(status, &c.software, stopped_at_pause),
                              shown_name(options, stopped_in), line, tick_source().now() - start_time, pauses,
                              std::move(warnings));
    s.tick_rate = static_cast<std::uint32_t>(std::lround(1 / c.software.dt));
    s.tick_rate_from = rate.from;
    std::string report_error;
    if (!reports.finish(std::filesystem::path(options.program).filename().string(), s.machine_time_s,
                        c.software.units == 1, &report_error)) {
        std::fprintf(stderr, "quillon: %s\n", report_error.c_str());
        s.result = run_error(report_error);
    }
    end_realtime();
    close_program();
    stop_machine_io(&error);
    if (!print_summary(options, s, &error)) {
        std::fprintf(stderr, "quillon: %s\n", error.c_str());
        return 1;
    }
    return s.result.exit_status;
}
