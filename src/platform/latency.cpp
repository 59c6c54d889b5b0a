#include <cstdio>

#include "platform/tick.h"

int run_latency_test(double) {
    std::fprintf(stderr, "quillon: the latency test is not built yet\n");
    return 1;
}
