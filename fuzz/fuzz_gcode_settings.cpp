// The G-code settings reader (GCODE.INI) on any text, with the round trip
// through its writer.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "operator/operator.h"

namespace {

// The record as start-up has it before the file is read.
gcode_setup at_start() {
    gcode_setup g{};
    for (auto& description : g.tool_dis) std::strcpy(description, "NONE");
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    gcode_setup g = at_start();
    if (read_gcode_text(text, &g).outcome != load_outcome::loaded) {
        gcode_setup expected = at_start();
        expected.relarc = 1;
        expected.lookahead = factory_lookahead;
        std::strcpy(expected.tool_dis[0], "NO TOOL");
        fuzz_require(std::memcmp(&g, &expected, sizeof g) == 0,
                     "a refused file only sets relative arcs and the factory look-ahead depth");
        return 0;
    }
    std::string written;
    fuzz_require(gcode_file_text(&g, &written), "the writer writes whatever the reader took");
    gcode_setup again = at_start();
    fuzz_require(read_gcode_text(written, &again).outcome == load_outcome::loaded, "the reader takes what the writer wrote");
    std::string rewritten;
    fuzz_require(gcode_file_text(&again, &rewritten) && rewritten == written, "what the writer wrote reads back unchanged");
    return 0;
}
