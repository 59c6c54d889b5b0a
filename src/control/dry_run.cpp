// `quillon run`: the headless dry run. The same runner, interpreter and
// kernel as the console, on the simulated machine in virtual time; the
// questions of a run are answered at once and the screen buffer is drawn
// on but never shown. What it reports comes from the records of the
// kernel (travel per element kind), the simulator (steps) and the virtual
// clock, observed after every interpreter call.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "control/control.h"
#include "control/run_report.h"
#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "kernel/kernel.h"
#include "platform/files.h"
#include "platform/tick.h"
#include "setup/setup.h"

namespace {

constexpr double mm_per_inch = 25.4;

double to_mm(double length, int units) { return units == 1 ? length * mm_per_inch : length; }
double from_mm(double length, int units) { return units == 1 ? length / mm_per_inch : length; }

// The operator of a dry run: accepts every question at once, counts the
// passes of a program that restarts itself, and keeps the figures.
class dry_console final : public headless_console {
public:
    dry_console(const console_state* c, long passes) : c_(c), passes_(passes), units_(c->software.units) {
        remember_file();
    }

    // A restart from a program already run (M99, or a chain back to an
    // earlier file) is a further pass; a chain to a new file is not.
    bool run_again(bool chained) override {
        const bool new_file = chained && remember_file();
        if (new_file) return true;
        return ++restarts_ < passes_;
    }

    void called(int ch, double, int) override {
        if (ch == gcode_end_of_line) ++lines;
        // the motion of a call was made in the units in force before it
        for (int kind = 0; kind <= element_rapid; ++kind) {
            const double made = motion.travel[kind] - travel_seen_[kind];
            travel_seen_[kind] = motion.travel[kind];
            (kind == element_rapid ? rapid_mm : feed_mm) += to_mm(made, units_);
        }
        units_ = c_->software.units;
    }

    long lines = 0;         // end-of-line calls made: program lines run
    double feed_mm = 0;     // travel of feed lines and arcs, mm
    double rapid_mm = 0;    // travel of rapids, mm

private:
    // True when the open file was not run before in this dry run.
    bool remember_file() {
        std::error_code ec;
        return files_.insert(std::filesystem::weakly_canonical(runner.path, ec).string()).second;
    }

    const console_state* c_;
    long passes_;
    long restarts_ = 0;
    int units_;  // X, Y, Z unit in force before the next call
    double travel_seen_[element_rapid + 1] = {};
    std::set<std::string> files_;
};

struct dry_result {
    const char* status;  // "end", "limit", "estop", "pause", "error"
    int exit_status;
    std::string message;
};

const char* axis_names = "XYZA";

dry_result result_of(int status, const soft_setup* s, bool stopped_at_pause) {
    if (status >= 3 && status <= 10) {
        const int axis = (status - 3) % 4;
        const char labels[] = {s->x_label, s->y_label, s->z_label, s->a_label};
        const char sign = status < 7 ? '+' : '-';
        return {"limit", 3, std::string("limit switch ") + labels[axis] + sign + " tripped (" + axis_names[axis] +
                                 (sign == '+' ? " moving positive)" : " moving negative)")};
    }
    if (status == status_estop) return {"estop", 4, "emergency stop"};
    if (stopped_at_pause) return {"pause", 5, "program paused"};
    return {"end", 0, ""};
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            out += escaped;
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

// A coordinate as it is printed with `decimals` places: one that rounds
// to zero is zero, so that no "-0.0000" is printed.
double printable(double v, int decimals) { return std::fabs(v) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : v; }

std::string json_point(const double v[4]) {
    char text[160];
    std::snprintf(text, sizeof text, "{\"x\": %.6f, \"y\": %.6f, \"z\": %.6f, \"a\": %.6f}", printable(v[0], 6),
                  printable(v[1], 6), printable(v[2], 6), printable(v[3], 6));
    return text;
}

// "X 1.0000  Y ..." of a point, as the text summary prints it.
std::string text_point(const double v[4]) {
    char text[160];
    std::snprintf(text, sizeof text, "X %.4f  Y %.4f  Z %.4f  A %.4f", printable(v[0], 4), printable(v[1], 4),
                  printable(v[2], 4), printable(v[3], 4));
    return text;
}

// Everything the summary tells, gathered at the end of the run.
struct dry_summary {
    dry_result result;
    std::string file;
    long line;
    const char* units;
    double program[4], machine[4];  // final position, current units
    double steps[4];                // net motor steps
    double machine_time_s;
    double feed_length, rapid_length;  // current units
    long lines;
    std::vector<long> pauses;
};

void print_json(const dry_summary& s) {
    std::printf("{\"status\": %s, \"file\": %s, \"line\": %ld, \"units\": \"%s\", ", json_text(s.result.status).c_str(),
                json_text(s.file).c_str(), s.line, s.units);
    std::printf("\"program\": %s, \"machine\": %s, ", json_point(s.program).c_str(), json_point(s.machine).c_str());
    std::printf("\"steps\": {\"x\": %.0f, \"y\": %.0f, \"z\": %.0f, \"a\": %.0f}, ", s.steps[0], s.steps[1],
                s.steps[2], s.steps[3]);
    std::printf("\"machine_time_s\": %.6f, \"feed_length\": %.6f, \"rapid_length\": %.6f, \"lines\": %ld, ",
                s.machine_time_s, s.feed_length, s.rapid_length, s.lines);
    std::printf("\"pauses\": [");
    for (size_t i = 0; i < s.pauses.size(); ++i) std::printf("%s%ld", i ? ", " : "", s.pauses[i]);
    std::printf("], \"message\": %s}\n", json_text(s.result.message).c_str());
}

void print_text(const dry_summary& s) {
    std::printf("%s: %s at line %ld%s%s\n", s.file.c_str(),
                s.result.exit_status == 0 ? "ended" : "stopped", s.line, s.result.message.empty() ? "" : ": ",
                s.result.message.c_str());
    std::printf("  program position  %s (%s)\n", text_point(s.program).c_str(), s.units);
    std::printf("  machine position  %s\n", text_point(s.machine).c_str());
    std::printf("  machine time %.3f s; feed %.4f, rapid %.4f %s; %ld lines run\n", s.machine_time_s, s.feed_length,
                s.rapid_length, s.units, s.lines);
    std::printf("  motor steps  X %.0f  Y %.0f  Z %.0f  A %.0f\n", s.steps[0], s.steps[1], s.steps[2], s.steps[3]);
    std::printf("  pauses: %zu", s.pauses.size());
    for (size_t i = 0; i < s.pauses.size(); ++i) std::printf("%s%ld", i ? ", " : " at line ", s.pauses[i]);
    std::printf("\n");
}

bool readable_folder(const std::string& folder) {
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(folder.c_str(), R_OK | X_OK) == 0;
}

int unreadable(const run_options& options, const std::string& what) {
    std::fprintf(stderr, "quillon: %s\n", what.c_str());
    if (options.json) {
        dry_summary s{{"error", 1, what}, options.program, 0, "mm", {}, {}, {}, 0, 0, 0, 0, {}};
        print_json(s);
    }
    return 1;
}

// The figures of the machine and the run at the end.
dry_summary summarise(const console_state* c, const dry_console& console, const dry_result& result,
                      const std::string& file, long line, double seconds, std::vector<long> pauses) {
    dry_summary s{result, file, line, c->software.units == 1 ? "inch" : "mm", {}, {}, {}, seconds, 0, 0, 0, {}};
    const int cs = c->ctrl.cs;
    const gcode_setup& g = c->gcode;
    const double world[4] = {c->world.x_pos, c->world.y_pos, c->world.z_pos, c->world.a_pos};
    const double off[4] = {g.x_coord[cs], g.y_coord[cs], g.z_coord[cs], g.a_coord[cs]};
    for (int k = 0; k < 4; ++k) {
        s.machine[k] = world[k];
        s.program[k] = (world[k] - off[k]) * c->ctrl.pty;
    }
    simulated_machine_view view{};
    simulated_machine(&view);
    for (int k = 0; k < 4; ++k) s.steps[k] = double(view.steps[k]);
    s.feed_length = from_mm(console.feed_mm, c->software.units);
    s.rapid_length = from_mm(console.rapid_mm, c->software.units);
    s.lines = console.lines;
    s.pauses = std::move(pauses);
    return s;
}

}  // namespace

int dry_run_main(const run_options& options) {
    run_reports reports;
    std::string error;
    if (!reports.open(options.moves, options.svg, options.program_path, &error)) return unreadable(options, error);
    const std::string folder = files::machine_folder(options.home);
    if (!readable_folder(folder) || chdir(folder.c_str()) != 0)
        return unreadable(options, "cannot read the machine folder " + folder);
    if (!open_program(options.program_path)) return unreadable(options, "cannot read the program " + options.program);

    run_options io = options;
    io.port = "sim";
    io.virtual_time = true;
    io.keys = "terminal";  // no terminal is read: no key ever arrives
    hard_setup factory_hardware;
    soft_setup factory_software;
    define_data(&factory_hardware, &factory_software);
    if (!start_machine_io(io, &factory_hardware, &error)) return unreadable(options, error);
    static console_state c;  // machine state stays off the heap
    c.tick_cap = options.tick_rate;
    if (!start_machine_state(&c, &error)) {
        stop_machine_io(&error);
        return unreadable(options, error);
    }
    interpreter.operator_present = false;
    motion.readouts_shown = false;
    const double start_time = tick_source().now();
    reports.watch(&c);

    dry_console console(&c, options.passes);
    const run_records records{&c.hardware, &c.software, &c.gcode, &c.ctrl, &c.world, do_gcode};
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
    // the program as typed; a chained file with its whole path, since it may
    // lie in the machine folder
    const std::string file = runner.stop_path == options.program_path
                                 ? options.program
                                 : std::filesystem::absolute(runner.stop_path).string();
    const dry_summary s = summarise(&c, console, result_of(status, &c.software, stopped_at_pause), file,
                                    line_at(runner.stop_path, runner.stop_offset), tick_source().now() - start_time,
                                    pauses);
    std::string report_error;
    const bool reported = reports.finish(std::filesystem::path(options.program).filename().string(),
                                         s.machine_time_s, c.software.units == 1, &report_error);
    end_realtime();
    close_program();
    stop_machine_io(&error);
    options.json ? print_json(s) : print_text(s);
    if (!reported) std::fprintf(stderr, "quillon: %s\n", report_error.c_str());
    return reported ? s.result.exit_status : 1;
}
