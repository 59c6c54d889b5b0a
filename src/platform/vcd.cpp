/*
 * Writes one-bit signal changes as a value change dump. `open` writes the header, gives each
 * signal a one-character identifier counted up from '!', and lists the starting levels under #0.
 * `change` appends a level line, adding a timestamp line only when time moves forward. `close`
 * flushes the file and frees the stdio buffer the trace owns.
 */
#include "platform/vcd.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t buffer_size = 1 << 20;

// Identifiers are single printable characters from '!' on.
char identifier(int index) { return static_cast<char>('!' + index); }

}  // namespace

bool VcdTrace::open(const std::string& path, const char* const* names, const bool* levels, int count,
                    std::string* error) {
    // Reopening first flushes and releases any earlier file and buffer.
    close();
    if (count > max_signals) {
        *error = "too many signals for the trace";
        return false;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        *error = "cannot write the trace " + path + ": " + std::strerror(errno);
        return false;
    }
    buffer_ = new char[buffer_size];
    // setvbuf is only valid before the first write to the stream.
    std::setvbuf(file_, buffer_, _IOFBF, buffer_size);
    std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(file_, "$date %s $end\n$version quillon %s $end\n$timescale 1ns $end\n", date,
                 QUILLON_VERSION);
    std::fprintf(file_, "$scope module parallel_port $end\n");
    for (int i = 0; i < count; ++i) std::fprintf(file_, "$var wire 1 %c %s $end\n", identifier(i), names[i]);
    std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (int i = 0; i < count; ++i) std::fprintf(file_, "%c%c\n", levels[i] ? '1' : '0', identifier(i));
    std::fprintf(file_, "$end\n");
    last_time_ = 0;
    return true;
}

void VcdTrace::change(int index, bool level, std::int64_t time_ns) {
    if (!file_) return;
    // Changes at the same time share one "#" line; a change at 0 needs none, since the header
    // already wrote #0.
    if (time_ns > last_time_) {
        std::fprintf(file_, "#%lld\n", static_cast<long long>(time_ns));
        last_time_ = time_ns;
    }
    std::putc(level ? '1' : '0', file_);
    std::putc(identifier(index), file_);
    std::putc('\n', file_);
}

bool VcdTrace::close() {
    if (!file_) return true;
    bool ok = std::fflush(file_) == 0;
    // fclose runs even after a failed flush, and the buffer is freed only afterwards because stdio
    // uses it until the stream closes.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    delete[] buffer_;
    buffer_ = nullptr;
    return ok;
}
