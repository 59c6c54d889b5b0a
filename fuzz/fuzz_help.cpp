// The help file reader on any text: a topic found is cut at '|', holds no
// carriage return and stays within its bound.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "help/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    // the topics the screens ask for, and one the first byte picks
    for (int index : {1, 5, 50, size > 0 ? static_cast<int>(data[0]) : 0}) {
        std::string topic;
        if (!find_help_topic(file, index, &topic)) continue;
        fuzz_require(topic.size() <= help_topic_limit, "a topic stays within its bound");
        fuzz_require(topic.find('|') == std::string::npos, "a topic ends at '|'");
        fuzz_require(topic.find('\r') == std::string::npos, "a topic holds no carriage return");
    }
    return 0;
}
