// The program runner: opening a program, its label table, the variables, and
// the reading loops of the main program and of a subprogram.
//
// Numbers are read as the standard formatted input reads a double (blanks
// before it skipped, sign, decimals, exponent), straight from the file, so a
// word's number ends exactly where that reading ends; but a number never
// stands on the next line, since a line end always ends a block.
#include "gcode/runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "gcode/gcode.h"
#include "kernel/kernel.h"

program_runner runner;

namespace {

constexpr int line_end = '\n';
constexpr int abort_call_letter = 'M';

bool stops_the_run(int status) {
    return status == status_no_feed || (status >= 3 && status <= 10) || status == status_estop ||
           status == gcode_stopped || status == gcode_end || status == gcode_rerun || status == status_unreachable;
}

// Stops that E resumes as a pause: the interpreter keeps what it could not
// do and does it first then.
bool resumes_as_a_pause(int status) {
    return status == gcode_stopped || status == status_no_feed || status == status_unreachable;
}

// Opens `path` for reading only when it is a regular file: a FIFO, a
// device or a directory is refused without waiting on it.
std::FILE* open_regular(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "r");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

bool read_number_from(std::FILE* f, long start, double* value) {
    char text[64];
    int length = 0;
    int digits = 0;
    bool point = false;
    int ch;
    do ch = std::getc(f);
    while (ch != EOF && ch != line_end && std::isspace(ch));
    if (ch == line_end) {
        std::ungetc(ch, f);
        return false;
    }
    // from here on fscanf would skip the same blanks and no line end
    if (ch == '+' || ch == '-') {
        text[length++] = static_cast<char>(ch);
        ch = std::getc(f);
    }
    for (; length < static_cast<int>(sizeof text) - 1; ch = std::getc(f)) {
        if (ch >= '0' && ch <= '9')
            ++digits;
        else if (ch == '.' && !point)
            point = true;
        else
            break;
        text[length++] = static_cast<char>(ch);
    }
    const bool plain = digits > 0 && length < static_cast<int>(sizeof text) - 1 &&
                       (ch == EOF || !std::strchr("eEpPxXiInN", ch));
    if (!plain) {
        std::fseek(f, start, SEEK_SET);
        return std::fscanf(f, "%lf", value) == 1;
    }
    if (ch != EOF) std::ungetc(ch, f);
    // correctly rounded, as strtod is, without its locale and its cost
    const char* first = text[0] == '+' ? text + 1 : text;
    std::from_chars(first, text + length, *value);
    return true;
}

bool read_number(std::FILE* f, double* value) { return read_number_from(f, std::ftell(f), value); }

namespace {

int upper(int ch) { return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch; }

// ---- words passed over: what they are called and why -----------------------

constexpr long longest_word = 256;  // a word told of is cut there
const char* const no_number = "letter without a number";
const char* const not_a_number = "not a number";
const char* const out_of_range = "number out of range";
const char* const no_variable = "no such variable: V0 to V100";
const char* const no_value = "variable without = and a value";
const char* const call_without_p = "G22 without P and a subprogram number";
const char* const no_subprogram = "no such subprogram";
const char* const chain_without_name = "G95 without # and a file name";
const char* const chain_name_too_long = "chain file name over 19 characters";
const char* const no_chain_file = "cannot open the chain file";

// ASCII alone: the terminal's locale must not make a byte of a name a letter.
bool is_letter(int ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }

// V0 to V100; an index that is no number (nan) is as far out of range as 101.
bool is_variable(double index) { return index >= 0 && index <= 100; }

// Characters passed over as a matter of course: blanks and other control
// characters, the per cent sign of a tape's start and end, the semicolon
// some programs end their blocks with, and a closing parenthesis.
bool quiet(int ch) { return ch <= ' ' || ch == '%' || ch == ';' || ch == ')'; }

// A number the reading stopped short of goes on with one of these (1.2.3, 0,5, 1-2).
bool glued(int ch) { return is_digit(ch) || ch == '.' || ch == ',' || ch == '+' || ch == '-'; }

bool word_ends(const char* text, long at, long length) {
    const unsigned char ch = text[at];
    if (ch <= ' ' || ch == '(') return true;
    if (!is_letter(ch) || at == 0 || is_letter(text[at - 1]) || at + 1 == length) return false;
    const char next = text[at + 1];
    return is_digit(next) || next == '.' || next == '+' || next == '-';
}

// `text` is one number, as a word's number is written.
bool whole_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    double value;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error != std::errc::invalid_argument && end == text.data() + text.size();
}

// Why a word that no runner letter begins is passed over; null for a block
// number (N10), which the dialect skips as a matter of course.
const char* stray_reason(const std::string& word) {
    const int first = static_cast<unsigned char>(word[0]);
    const std::string_view rest = std::string_view(word).substr(1);
    if (glued(first)) return "number without a letter";
    if (first == '$' && whole_number(rest)) return "label read as program text";
    if (!is_letter(first) || (!rest.empty() && !whole_number(rest))) return "unknown word";
    if (rest.empty()) return no_number;
    return upper(first) == 'N' ? nullptr : "word not used by this machine";
}

// The file of the run being read, with the few ways the runner reads it.
class program_reader {
public:
    explicit program_reader(std::FILE* f) : f_(f) {}
    // The next character; an opening parenthesis and the rest of its line
    // read as the character that ended the comment (line end or EOF).
    int next() {
        int ch = std::getc(f_);
        if (ch != '(') return ch;
        do ch = std::getc(f_);
        while (ch != line_end && ch != EOF);
        return ch;
    }
    int next_raw() { return std::getc(f_); }
    // The first character that is not a blank.
    int skip_blanks() {
        int ch;
        do ch = std::getc(f_);
        while (ch == ' ');
        return ch;
    }
    int peek() {
        const int ch = std::getc(f_);
        put_back(ch);
        return ch;
    }
    bool number(double* value) { return read_number(f_, value); }
    // The same, when the caller knows where the number begins.
    bool number_from(long at, double* value) { return read_number_from(f_, at, value); }
    void put_back(int ch) {
        if (ch != EOF) std::ungetc(ch, f_);
    }
    // A character read past a dropped word: a line end or the start of a
    // comment still counts, anything else goes with the word.
    void keep_line_structure(int ch) {
        if (ch == line_end || ch == '(') put_back(ch);
    }
    long tell() const { return std::ftell(f_); }
    void seek(long offset) { std::fseek(f_, offset, SEEK_SET); }
    // The word written from `start` on: at least up to `read_to`, then on
    // to a blank, a line end, a comment or where another word begins (a
    // letter after no letter, with a number after it). Returns its end.
    // Read beside the stream, which stays where it is.
    long written_word(long start, long read_to, std::string* word) const {
        char text[longest_word];
        const ssize_t got = pread(fileno(f_), text, sizeof text, start);
        const long length = std::max<long>(got, 0);
        long end = std::min(read_to - start, length);
        while (end < length && !word_ends(text, end, length)) ++end;
        word->assign(text, end);
        return start + end;
    }

private:
    std::FILE* f_;
};

// Labels stand after the first M30 word: each is a dollar sign and a
// number >= 0; the entry remembers the offset just after the number.
void build_label_table(std::FILE* f) {
    program_reader in(f);
    for (auto& entry : runner.sub) entry.id = -1;
    in.seek(0);
    for (int ch = in.next(); ch != EOF; ch = in.next()) {
        double num;
        if (upper(ch) == 'M' && in.number(&num) && num == 30) break;
    }
    for (int ch = in.next(); ch != EOF; ch = in.next()) {
        double num;
        if (ch != '$' || !in.number(&num) || num < 0) continue;
        for (auto& entry : runner.sub) {
            if (entry.id != -1) continue;
            entry.id = num;
            entry.pos = in.tell();
            break;
        }
    }
    in.seek(0);
}

// Where a chained name is looked for: the current (machine) folder first,
// then the folder of the program that chains it.
std::FILE* open_chain_file(const std::string& name, std::string* opened) {
    namespace fs = std::filesystem;
    const std::string beside = (fs::path(runner.path).parent_path() / name).string();
    for (const std::string& candidate : {name, beside}) {
        if (std::FILE* f = open_regular(candidate)) {
            *opened = candidate;
            return f;
        }
    }
    return nullptr;
}

// One run's reading: the main program's loop and the subprogram it calls.
class run_reader {
public:
    run_reader(const run_records& r, run_console& console, bool line_by_line)
        : r_(r), console_(console), in_(runner.ifp), line_by_line_(line_by_line) {}

    // The mode call, then reading from the current position until a status
    // stops the run; returns it.
    int run();

private:
    int call(int ch, double num) {
        words_pending_ = ch != gcode_end_of_line;
        interpreter.line = runner.fpos1;
        runner.msg = r_.interpret(r_.hardware, r_.software, r_.gcode, r_.ctrl, r_.world, ch, num);
        console_.called(ch, num, runner.msg);
        return runner.msg;
    }
    // The end of the file ends the program as M30 would. A last line
    // without its line end is still a line: its block runs first.
    int end_call() {
        if (words_pending_ && stops_the_run(call(gcode_end_of_line, 0))) return runner.msg;
        return call('M', 30);
    }
    bool word_letter(int ch) const {
        switch (ch) {
        case 'X': case 'Y': case 'Z': case 'I': case 'J': case 'K': case 'R': case 'Q':
        case 'F': case 'G': case 'M': case 'P':
            return true;
        default:
            return ch == r_.software->a_label;
        }
    }
    // A run that stopped inside a subprogram goes on there only while the
    // program still stands where that run left it; program control that
    // moved it elsewhere gave the rest of the subprogram up.
    bool resumes_in_subprogram() const { return runner.sub_stop >= 0 && in_.tell() == runner.call_end; }

    // A word the interpreter was handed, and what it made of it: a G or M
    // code without a meaning is passed over.
    int word_call(int ch, double num, bool in_subprogram) {
        if (call(ch, num) == gcode_unknown && r_.passed_over) tell_unknown_code(ch, num, in_subprogram);
        return runner.msg;
    }
    void tell_unknown_code(int ch, double num, bool in_subprogram);
    // Words passed over, for the listener (none at the console): the word
    // written from `start` (at least to `read_to`) and why; a null `why`
    // takes the word's own (what a word no runner letter begins is). A
    // word told of once covers what reading it further passes over.
    void tell_passed(long start, long read_to, const char* why);
    void pass_word(const char* why) { tell_passed(word_start_, in_.tell(), why); }
    // A character no word begins with, just read: the word it begins is
    // told of, unless it is one passed over as a matter of course.
    void stray(int ch, const char* why = nullptr) {
        if (r_.passed_over && !quiet(ch)) tell_stray(why);
    }
    // The number just read for the word at `word_start_`: one the reading
    // stopped short of (1.2.3), or one that is no finite value.
    void check_number(double value) {
        if (r_.passed_over) tell_number(value);
    }
    void tell_stray(const char* why);
    void tell_number(double value);

    enum class read { ok, skip, end_of_file };
    int mode_call(bool in_subprogram);
    int read_main();
    read assign_variable();
    read word_value(double* num);
    read subprogram_call();
    bool chain();
    bool end_line(long at);
    bool run_subprogram();
    bool read_subprogram();
    bool finish_line(long at);
    void line_done();
    void hold_listing(long after);
    void release_listing();
    void note_stop(long at) {
        runner.stop_path = runner.path;
        runner.stop_offset = at;
    }
    void note_stop() { note_stop(in_.tell() - 1); }

    const run_records& r_;
    run_console& console_;
    program_reader in_;
    bool line_by_line_;
    bool words_pending_ = false;  // words were handed since the last line end
    long word_start_ = 0;         // offset of the letter of the word being read
    long passed_from_ = 0, passed_to_ = 0;  // the last word told of, byte offsets
};

void run_reader::tell_unknown_code(int ch, double num, bool in_subprogram) {
    const bool g = ch == 'G';
    const char* why = g ? "unknown G code" : "unknown M code";
    if (in_subprogram && g && num == 22) why = "no subprogram call inside a subprogram";
    if (in_subprogram && g && num == 95) why = "no chain inside a subprogram";
    if (!in_subprogram && !g && num == 2) why = "M2 ends only a subprogram";
    pass_word(why);
}

void run_reader::tell_passed(long start, long read_to, const char* why) {
    if (!r_.passed_over || (start >= passed_from_ && start < passed_to_)) return;
    std::string word;
    passed_from_ = start;
    passed_to_ = in_.written_word(start, read_to, &word);
    if (!why) why = stray_reason(word);
    if (why) r_.passed_over->passed_over({start, word, why});
}

void run_reader::tell_stray(const char* why) {
    const long at = in_.tell() - 1;
    tell_passed(at, at + 1, why);
}

void run_reader::tell_number(double value) {
    if (glued(in_.peek()) || std::isnan(value))
        pass_word(not_a_number);
    else if (std::isinf(value))
        pass_word(out_of_range);
}

// After V: an index, blanks, and for an assignment '=' and a plain number.
// Anything else after the blanks is read again as the next character.
run_reader::read run_reader::assign_variable() {
    word_start_ = in_.tell() - 1;
    double index, value;
    if (!in_.number(&index)) {
        pass_word(no_number);
        return read::skip;
    }
    const long after_index = in_.tell();
    int ch = in_.skip_blanks();
    if (ch == EOF) {
        tell_passed(word_start_, after_index, no_value);
        return read::end_of_file;
    }
    if (ch != '=') {
        in_.put_back(ch);
        tell_passed(word_start_, after_index, no_value);
        return read::skip;
    }
    if (!in_.number(&value)) {
        pass_word(not_a_number);
        return read::skip;
    }
    check_number(value);
    if (!is_variable(index)) pass_word(no_variable);
    get_var(index, value, 1);
    return read::skip;
}

// The value of a word: its number, or a variable reference (blanks, V and
// an index). A word with neither is dropped, with the character after the
// blanks unless that ends the line or opens a comment.
run_reader::read run_reader::word_value(double* num) {
    const long at = in_.tell();
    word_start_ = at - 1;
    if (in_.number_from(at, num)) {
        check_number(*num);
        return read::ok;
    }
    in_.seek(at);
    int ch2 = in_.skip_blanks();
    if (ch2 == EOF) {
        pass_word(no_number);
        return read::end_of_file;
    }
    if (upper(ch2) != 'V') {
        in_.keep_line_structure(ch2);
        pass_word(no_number);
        return read::skip;
    }
    double index;
    if (!in_.number(&index)) {
        pass_word(no_number);
        return read::skip;
    }
    check_number(index);
    if (!is_variable(index)) pass_word(no_variable);
    *num = get_var(index, 0, 2);
    check_number(*num);
    return read::ok;
}

// G22: P and a subprogram number; the last label with that number is
// called once the line is finished.
run_reader::read run_reader::subprogram_call() {
    int ch2 = in_.skip_blanks();
    if (ch2 == EOF) {
        pass_word(call_without_p);
        return read::end_of_file;
    }
    if (upper(ch2) != 'P') {
        in_.keep_line_structure(ch2);
        pass_word(call_without_p);
        return read::skip;
    }
    double n;
    if (!in_.number(&n) || n < 0) {
        pass_word(call_without_p);
        return read::skip;
    }
    bool found = false;
    for (const auto& entry : runner.sub) {
        if (entry.id != n) continue;
        runner.gosub = 1;
        runner.subpos = entry.pos;
        found = true;
    }
    if (!found) pass_word(no_subprogram);
    return read::skip;
}

// G95: blanks, '#' and a file name. On success the new file is the program
// and the chain call has been made (true); any failure drops the word.
bool run_reader::chain() {
    const int sign = in_.skip_blanks();
    if (sign != '#') {
        in_.keep_line_structure(sign);
        pass_word(chain_without_name);
        return false;
    }
    // blanks may stand before the name, but it does not start on another line
    int ch = in_.next_raw();
    while (ch == ' ' || ch == '\t') ch = in_.next_raw();
    std::string name;
    for (; ch != EOF && !std::isspace(ch); ch = in_.next_raw()) name += char(ch);
    in_.put_back(ch);
    if (name.empty()) {
        pass_word(chain_without_name);
        return false;
    }
    if (name.size() > tstring_length) {
        console_.message("Chain File Name Over 19 Characters.");
        pass_word(chain_name_too_long);
        return false;
    }
    std::string opened;
    std::FILE* next = open_chain_file(name, &opened);
    if (!next) {
        pass_word(no_chain_file);
        return false;
    }
    note_stop();
    std::fclose(runner.ifp);
    runner.ifp = next;
    runner.path = opened;
    in_ = program_reader(next);
    passed_from_ = passed_to_ = 0;
    build_label_table(next);
    runner.chained = true;
    call('M', 99);
    return true;
}

// A line end of the main program at offset `at`: the line repeats or is
// done, its block runs, then the subprogram it called, and the line is
// finished. True when a status stopped the run.
bool run_reader::end_line(long at) {
    if (runner.goloop == 1) {
        runner.loopnum += 1;
        if (std::trunc(std::fabs(runner.loopmax)) > runner.loopnum)
            in_.seek(runner.fpos1);
        else
            runner.goloop = 0;
    }
    call(gcode_end_of_line, 0);
    if (runner.gosub == 0) return finish_line(at);
    runner.gosub = 0;
    runner.mainpos = in_.tell();
    runner.call_end = at;
    runner.sub_stop = runner.subpos;
    if (!stops_the_run(runner.msg)) return run_subprogram();
    // the calling line's own block stopped: the whole subprogram waits for the resume
    note_stop(at);
    in_.seek(at);
    return true;
}

// The called subprogram from `sub_stop` on (its start, or where a run
// stopped inside it); on its return the calling line is finished. When a
// status stops it, the place is kept and the file waits at the calling
// line's end, where the listing and program control expect it.
bool run_reader::run_subprogram() {
    in_.seek(runner.sub_stop);
    if (read_subprogram()) {
        runner.sub_stop = in_.tell();
        in_.seek(runner.call_end);
        return true;
    }
    runner.sub_stop = -1;
    in_.seek(runner.mainpos);
    return finish_line(runner.call_end);
}

// The subprogram from the current position up to M2, a stopping status or
// the end of the file. Inside it L, G22 and G95 mean nothing to the runner,
// and it calls no further subprogram. True when a status stopped it (its
// place is noted).
bool run_reader::read_subprogram() {
    for (;;) {
        const int ch = upper(in_.next());
        if (ch == EOF) {
            // its last line, without a line end, is still a line
            if (!words_pending_ || !stops_the_run(call(gcode_end_of_line, 0))) return false;
            note_stop();
            return true;
        }
        read got = read::ok;
        if (ch == 'V') {
            got = assign_variable();
            if (got != read::end_of_file) continue;
        } else if (ch == line_end) {
            call(gcode_end_of_line, 0);
        } else if (word_letter(ch)) {
            double num = 0;
            got = word_value(&num);
            if (got == read::skip) continue;
            if (got == read::ok && ch == 'M' && num == 2) return false;
            if (got == read::ok) word_call(ch, num, true);
        } else {
            stray(ch, ch == 'L' ? "no line repeat (L) inside a subprogram" : nullptr);
        }
        if (got == read::end_of_file) end_call();
        if (stops_the_run(runner.msg)) {
            note_stop();
            return true;
        }
        if (got == read::end_of_file) return false;
    }
}

// The line whose end is at `at` is done unless it repeats: the listing
// moves on, the next line becomes the current one, and in line-by-line mode
// the operator is asked unless the line stopped the run. True when the
// line's status or the operator stops the run.
bool run_reader::finish_line(long at) {
    if (runner.goloop == 0) {
        if (stops_the_run(runner.msg) && motion_owed())
            hold_listing(in_.tell());
        else
            line_done();
        const bool asks = runner.msg == gcode_rerun || !stops_the_run(runner.msg);
        if (line_by_line_ && asks && !console_.continue_line()) call(abort_call_letter, 0);
    }
    if (!stops_the_run(runner.msg)) return false;
    note_stop(at);
    return true;
}

// The mode call may itself move: the interpreter first does what the
// stopped program still owes. A stop there is a stop of the run before
// anything is read; one inside a subprogram keeps the place noted there.
int run_reader::mode_call(bool in_subprogram) {
    const int ch = line_by_line_ ? gcode_single_block : gcode_continuous;
    interpreter.line = runner.fpos1;
    runner.msg = r_.interpret(r_.hardware, r_.software, r_.gcode, r_.ctrl, r_.world, ch, 0);
    console_.called(ch, 0, runner.msg);
    if (stops_the_run(runner.msg) && !in_subprogram) note_stop();
    return runner.msg;
}

// The listing moves on past the line just finished; the next line is the
// current one.
void run_reader::line_done() {
    runner.line_owed = false;
    console_.line_finished();
    runner.fpos1 = in_.tell();
}

// A stop left motion owed: the listing shows the line it belongs to until
// the resume has cut it, and then goes to `after` (the line the run goes on
// with). A stop inside the listed line itself keeps the listing; at the
// line's end the listing then waits to move one line on.
void run_reader::hold_listing(long after) {
    const long line = interpreter.owed.line;
    const bool at_line_end = after != runner.fpos1;
    if (line < 0 || line == runner.fpos1) {
        runner.line_owed = at_line_end;
        runner.after_rest = -1;
        return;
    }
    runner.line_owed = true;
    runner.after_rest = after;
    runner.fpos1 = line;
    console_.list_at(line);
}

// The resume has cut what the held line owed: the listing goes on.
void run_reader::release_listing() {
    if (runner.after_rest < 0) return line_done();
    runner.line_owed = false;
    runner.fpos1 = runner.after_rest;
    console_.list_at(runner.after_rest);
}

int run_reader::run() {
    const bool in_subprogram = resumes_in_subprogram();
    if (!in_subprogram) runner.sub_stop = -1;
    if (stops_the_run(mode_call(in_subprogram))) return runner.msg;
    // the stopped line's rest is cut now: only then is that line done
    if (runner.line_owed) release_listing();
    if (in_subprogram && run_subprogram()) return runner.msg;
    return read_main();
}

int run_reader::read_main() {
    for (;;) {
        int ch = in_.next();
        if (ch == EOF) {
            note_stop();
            return end_call();
        }
        ch = upper(ch);
        if (ch == 'V') {
            if (assign_variable() == read::end_of_file) {
                note_stop();
                return end_call();
            }
            continue;
        }
        if (ch == 'L') {
            word_start_ = in_.tell() - 1;
            double count;
            const bool counted = in_.number(&count);
            // a repeated pass passes over its count whole, as read before
            if (runner.goloop == 1) continue;
            if (!counted) {
                pass_word(no_number);
                continue;
            }
            check_number(count);
            // a count that is no finite number repeats nothing: "Linf" would never end
            if (!std::isfinite(count)) continue;
            runner.loopmax = count;
            runner.goloop = 1;
            runner.loopnum = 0;
            continue;
        }
        if (ch == line_end) {
            if (end_line(in_.tell() - 1)) return runner.msg;
            continue;
        }
        if (!word_letter(ch)) {
            stray(ch);
            continue;
        }
        double num = 0;
        read got = word_value(&num);
        if (got == read::end_of_file) {
            note_stop();
            return end_call();
        }
        if (got == read::skip) continue;
        if (ch == 'G' && num == 22) {
            if (subprogram_call() == read::end_of_file) {
                note_stop();
                return end_call();
            }
            continue;
        }
        if (ch == 'G' && num == 95) {
            if (chain()) return runner.msg;
            continue;
        }
        if (stops_the_run(word_call(ch, num, false))) {
            note_stop();
            if (motion_owed()) hold_listing(runner.fpos1);
            return runner.msg;
        }
    }
}

// What the message line says when a run stopped to be resumed with E.
// Which line it stopped in is told, in the line's 38 cells.
std::string resume_message(int status) {
    if (status == gcode_stopped) return "Program Paused...<E>/<Alt-E> To Cont.";
    const char* what = status == status_no_feed ? "No Feed Rate For Move" : "Out Of Machine Reach";
    char text[39];
    std::snprintf(text, sizeof text, "%s: Line %ld", what, line_at(runner.stop_path, runner.stop_offset));
    return text;
}

}  // namespace

void reset_runner_state() {
    close_program();
    runner = program_runner{};
    for (auto& entry : runner.sub) entry.id = -1;
}

double get_var(double num, double num2, int action) {
    if (!is_variable(num)) return 0;
    const int i = int(num);
    switch (action) {
    case 3:
        for (double& v : runner.V) v = 0;
        return 1;
    case 1:
        runner.V[i] = num2;
        return 1;
    case 2:
        return runner.V[i];
    default:
        return 0;
    }
}

bool open_program(const std::string& path) {
    close_program();
    runner.ifp = open_regular(path);
    if (!runner.ifp) return false;
    runner.path = path;
    build_label_table(runner.ifp);
    get_var(0, 0, 3);
    runner.fpos1 = runner.fpos2 = 0;
    runner.goloop = runner.loopnum = runner.gosub = 0;
    runner.sub_stop = -1;
    runner.line_owed = false;
    runner.msg = 1;
    return true;
}

void close_program() {
    if (runner.ifp) std::fclose(runner.ifp);
    runner.ifp = nullptr;
    runner.path.clear();
}

bool program_open() { return runner.ifp != nullptr; }

void rewind_program() {
    std::fseek(runner.ifp, 0, SEEK_SET);
    runner.fpos1 = 0;
    runner.sub_stop = -1;
    runner.line_owed = false;
    get_var(0, 0, 3);
}

int run_program(const run_records& records, run_console& console, bool line_by_line) {
    if (!program_open()) {
        console.no_program();
        return 1;
    }
    if (!console.confirm_run(line_by_line)) return 1;
    for (;;) {
        runner.msg = 1;
        const bool fresh = records.ctrl->M00 != 1;
        if (fresh) records.ctrl->M00 = 0;
        console.run_begins(fresh);
        console.message("Program In Progress.");
        // a chain held up by a stop is still a chain when the resume restarts
        if (fresh) runner.chained = false;
        const int status = run_reader(records, console, line_by_line).run();
        if (status == gcode_end || status == gcode_rerun) {
            rewind_program();
            runner.goloop = 0;
            console.rewound();
        }
        // a stop in a repeating line keeps its passes: E completes the line
        if (resumes_as_a_pause(status)) {
            records.ctrl->M00 = 1;
            console.message(resume_message(status).c_str());
        }
        console.run_ends(status);
        if (status != gcode_rerun || !console.run_again(runner.chained)) return status;
    }
}

std::vector<long> line_starts(std::FILE* f) {
    std::vector<long> starts{0};
    char chunk[65536];
    long at = 0;
    for (ssize_t got; (got = pread(fileno(f), chunk, sizeof chunk, at)) > 0; at += got)
        for (ssize_t i = 0; i < got; ++i)
            if (chunk[i] == line_end) starts.push_back(at + i + 1);
    return starts;
}

long reading_at() {
    if (!runner.ifp) return -1;
    const long offset = std::ftell(runner.ifp);
    return runner.goloop == 1 && offset == runner.fpos1 ? offset : offset - 1;
}

long line_at(const std::string& path, long offset) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    long line = 1, at = 0;
    char chunk[65536];
    while (at < offset) {
        const ssize_t got = pread(fd, chunk, std::min<long>(sizeof chunk, offset - at), at);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) line += chunk[i] == line_end;
        at += got;
    }
    ::close(fd);
    return line;
}
