// The screen state reader on any text, with the round trip through its
// writer.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "setup/setup.h"

namespace {

// The three records the screen reader fills, kept together so that a refused read can be compared
// with the start values as one unit.
struct screen_state {
    pos world{}, pt{};
    control ctrl{};
};

// Start values: zeroed records with `ctrl.pty` at 1. Every read here begins from this same state,
// so any difference comes from the reader alone.
screen_state at_start() {
    screen_state s;
    s.ctrl.pty = 1;
    return s;
}

bool same(const screen_state& a, const screen_state& b) {
    return std::memcmp(&a.world, &b.world, sizeof a.world) == 0 && std::memcmp(&a.pt, &b.pt, sizeof a.pt) == 0 &&
           std::memcmp(&a.ctrl, &b.ctrl, sizeof a.ctrl) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    screen_state s = at_start();
    // A refused text must leave all three records exactly as they started.
    if (read_screen_text(text, &s.world, &s.pt, &s.ctrl).outcome != load_outcome::loaded) {
        fuzz_require(same(s, at_start()), "a refused file changes nothing");
        return 0;
    }
    std::string written;
    fuzz_require(screen_file_text(&s.world, &s.pt, &s.ctrl, &written), "the writer writes whatever the reader took");
    // The second read starts from fresh start values, so the written text alone must carry every
    // field that was read.
    screen_state again = at_start();
    fuzz_require(read_screen_text(written, &again.world, &again.pt, &again.ctrl).outcome == load_outcome::loaded,
                 "the reader takes what the writer wrote");
    std::string rewritten;
    // Writing what was read back must reproduce the first written text byte for byte.
    fuzz_require(screen_file_text(&again.world, &again.pt, &again.ctrl, &rewritten) && rewritten == written,
                 "what the writer wrote reads back unchanged");
    return 0;
}
