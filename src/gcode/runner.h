// The program runner: owns the open G-code program, reads it character by
// character, splits it into words and hands them to the word interpreter.
// It handles everything about the file itself: comments, letter case, the
// variables V0..V100, line repetition (L), subprogram calls (G22 P) with
// their $ labels after the first M30, chaining to another file (G95 #NAME),
// the end of the file, line-by-line running and pausing and resuming.
//
// It does not know whether a console is there: the questions of a run and
// what it shows go through `run_console`, which the console implements
// with its dialogs and the program listing, and a headless dry run by going
// on at once.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "definitions.h"

// Reads a number from `f` exactly as fscanf's "%lf" does (the same value,
// the same characters taken, the same result), except that the number does
// not stand on another line: blanks before it are skipped, but a line end
// fails the read and stays unread. Plain decimals are read without fscanf,
// several times faster; anything else goes to fscanf itself.
bool read_number(std::FILE* f, double* value);
// The same, for a caller that knows the file position `start` of `f`.
bool read_number_from(std::FILE* f, long start, double* value);

// The interpreter the runner hands its words to: do_gcode, or in tests one
// that records the calls.
using word_interpreter = int (*)(hard_setup* hardware, soft_setup* software, gcode_setup* gcode, control* ctrl,
                                 pos* world, int ch, double num);

// A word of the program that a run read and passed over, as the dialect
// has it: text it does not know, a letter without a number, a number that
// is none, a G or M code without a meaning, a call or a chain that cannot
// be made. The console goes on in silence; a dry run lists them.
struct passed_word {
    long offset;       // where it begins in the file being read (`runner.path`), byte offset
    std::string word;  // as written
    const char* why;   // in a few plain words
};
class word_listener {
public:
    virtual ~word_listener() = default;
    virtual void passed_over(const passed_word& word) = 0;
};

// The live records a run works on (the console's instances) and the
// interpreter that drives the machine.
struct run_records {
    hard_setup* hardware;
    soft_setup* software;
    gcode_setup* gcode;
    control* ctrl;
    pos* world;  // machine position, advanced by every motion
    word_interpreter interpret;
    word_listener* passed_over = nullptr;  // told of every word passed over; the console has none
};

// The console side of a run. Every call returns at once in a headless run.
class run_console {
public:
    virtual ~run_console() = default;
    // E, Alt-E or P without a program: "No Program Loaded" until a key.
    virtual void no_program() = 0;
    // The confirmation before a run ("Run Program?" or "Line By Line
    // Execute?"); false when the operator declines.
    virtual bool confirm_run(bool line_by_line) = 0;
    // A run (or a restart after M99 or a chain) begins: warning row and
    // move menu; `redraw_modes` on a fresh start that is no resume.
    virtual void run_begins(bool redraw_modes) = 0;
    // The run stopped with `status`: the warning row and the move menu go.
    virtual void run_ends(int status) = 0;
    virtual void message(const char* text) = 0;
    // A program line is finished: the listing moves up one line. Called with
    // the file positioned at the start of the next line.
    virtual void line_finished() = 0;
    // The listing shows the line beginning at byte `offset` as the current
    // one: after a stop, the line whose motion is still owed (under the
    // look-ahead an earlier one); after the resume, the line the run goes
    // on with. The file's position is left as it was.
    virtual void list_at(long offset) = 0;
    // The program went back to its start (end, restart, rewind): the listing
    // from the top and "Program Start".
    virtual void rewound() = 0;
    // "Continue?" after a line in line-by-line mode; false when declined.
    virtual bool continue_line() = 0;
    // After status 24: start again at once? (Always, at the console; a dry
    // run counts its passes.) `chained` when a G95 chain caused it.
    virtual bool run_again(bool chained) = 0;
    // Observer of every interpreter call the run made and its result.
    virtual void called(int ch, double num, int status) = 0;
};

// A console that nobody watches: every question is answered yes at once,
// nothing is shown, and a program that restarts itself runs once.
class headless_console : public run_console {
public:
    void no_program() override {}
    bool confirm_run(bool) override { return true; }
    void run_begins(bool) override {}
    void run_ends(int) override {}
    void message(const char*) override {}
    void line_finished() override {}
    void list_at(long) override {}
    void rewound() override {}
    bool continue_line() override { return true; }
    bool run_again(bool) override { return false; }
    void called(int, double, int) override {}
};

constexpr int program_labels = 100;   // entries of the label table
constexpr int program_variables = 101;  // V0 .. V100
constexpr size_t tstring_length = 19;   // longest chain file name accepted, characters

// Everything the runner keeps between runs; one instance, `runner`. The
// program listing and program control share the file and its positions.
struct program_runner {
    std::FILE* ifp = nullptr;  // the open program; null while no program is open
    std::string path;          // where `ifp` was opened, as given or as resolved for a chain
    long fpos1 = 0;            // start of the current line (the next to run), byte offset
    long fpos2 = 0;            // start of the line after the last listed one, byte offset
    int goloop = 0;            // 1 while a line repeats
    int loopnum = 0;           // passes of the repeating line completed
    double loopmax = 0;        // passes asked for by its L word
    int gosub = 0;             // 1 when the current line called a subprogram
    long subpos = 0;           // where the called subprogram starts, byte offset
    long mainpos = 0;          // where reading goes on after the subprogram, byte offset
    long call_end = 0;         // the calling line's line end, byte offset
    long sub_stop = -1;        // where the subprogram goes on when a run stopped inside it; -1: none
    filepos sub[program_labels];   // label table; id -1 = free entry
    double V[program_variables];   // the variables, all 0 at program start
    int msg = 1;               // status of the last interpreter call
    bool chained = false;      // the last status 24 came from a G95 chain (also one a stop held up)
    bool line_owed = false;    // a stop in mid-move left the listed line's motion owed: the listing
                               // stays on that line while the file stands after it
    long after_rest = -1;      // where the listing goes once that rest is cut, byte offset; -1: one line on
    std::string stop_path;     // the file a run stopped in (a chain stops in the chaining file)
    long stop_offset = 0;      // offset of the last character read there, byte offset
};
extern program_runner runner;
// No program open, variables 0: the state of start-up.
void reset_runner_state();

// The variable store. Nothing happens for `num` outside 0..100 or nan
// (returns 0).
// With i = `num` truncated: `action` 3 clears all variables (returns 1),
// 1 sets V[i] = `num2` (returns 1), 2 returns V[i].
double get_var(double num, double num2, int action);

// Opens the program at `path` (relative to the current folder, the machine
// folder), builds its label table, clears the variables and stands at its
// start. A path that cannot be opened, or is no regular file, leaves no
// program open and returns false.
bool open_program(const std::string& path);
// Closes the program, if one is open.
void close_program();
bool program_open();

// A run (keys E and Alt-E): confirms through `console`, then reads from the
// current position until the program stops, pauses, ends, trips a limit or
// the E-stop, or meets a move it cannot make (no feed rate, out of reach:
// stopped as a pause, the line named on the message line); restarts at
// once after M99 or a chain while the console agrees. A run that stopped
// inside a subprogram goes on there while the program still stands where
// it stopped. Without a program it only tells the console. Returns the
// status the run stopped with (1 when it did not start).
int run_program(const run_records& records, run_console& console, bool line_by_line);

// Back to the start of the file with the variables cleared; the console
// then lists from the top (run_console::rewound).
void rewind_program();

// The line number (1-based) of the character at byte `offset` of the file
// at `path` (where a run stopped: `stop_path`, `stop_offset`).
long line_at(const std::string& path, long offset);
// How far the runner has read its program: the byte offset of the last
// character read (of the line's first while the line repeats); -1 when no
// program is open.
long reading_at();
// The byte offsets where the lines of the open file `f` start, the first
// at 0; read beside the stream, whose position stays where it was.
std::vector<long> line_starts(std::FILE* f);
