// A value change dump of one-bit signals, the waveform format that GTKWave
// and PulseView open. Times are in nanoseconds and must not go backwards.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class VcdTrace {
public:
    static constexpr int max_signals = 32;

    VcdTrace() = default;
    ~VcdTrace() { close(); }
    VcdTrace(const VcdTrace&) = delete;
    VcdTrace& operator=(const VcdTrace&) = delete;

    // Creates `path` and writes the header naming `count` signals with their
    // levels at time 0. Returns false with a reason in `error` when the file
    // cannot be written.
    bool open(const std::string& path, const char* const* names, const bool* levels, int count,
              std::string* error);
    bool is_open() const { return file_ != nullptr; }
    // Records that signal `index` went to `level` at `time_ns`. Buffered:
    // no allocation, and the disk is written only when the buffer is full.
    void change(int index, bool level, std::int64_t time_ns);
    // Flushes and closes; returns false when the data could not be written.
    bool close();

private:
    std::FILE* file_ = nullptr;
    char* buffer_ = nullptr;
    std::int64_t last_time_ = 0;
};
