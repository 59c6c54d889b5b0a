// The machine configuration reader on any text: it takes the whole file or
// changes nothing, and what it takes its writer writes as a file that it
// takes back unchanged.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "setup/setup.h"

namespace {

bool same(const hard_setup& h1, const soft_setup& s1, const hard_setup& h2, const soft_setup& s2) {
    return std::memcmp(&h1, &h2, sizeof h1) == 0 && std::memcmp(&s1, &s2, sizeof s1) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    hard_setup factory_h, h;
    soft_setup factory_s, s;
    define_data(&factory_h, &factory_s);
    h = factory_h, s = factory_s;
    if (read_setup_text(text, &h, &s).outcome != load_outcome::loaded) {
        fuzz_require(same(h, s, factory_h, factory_s), "a refused file changes nothing");
        return 0;
    }
    std::string written;
    if (!setup_file_text(&h, &s, &written)) {
        fuzz_require(std::strcmp(s.password, locked_password) == 0, "the writer writes whatever the reader took");
        return 0;
    }
    hard_setup h2 = factory_h;
    soft_setup s2 = factory_s;
    fuzz_require(read_setup_text(written, &h2, &s2).outcome == load_outcome::loaded, "the reader takes what the writer wrote");
    std::string again;
    fuzz_require(setup_file_text(&h2, &s2, &again) && again == written, "what the writer wrote reads back unchanged");
    return 0;
}
