// Canary of the fuzz stage: undefined behaviour (a signed overflow) on an input whose first byte is
// '*'. The stage runs it the way it runs the real fuzz targets and fails unless the run stops at
// the report: a build or option that lets UndefinedBehaviorSanitizer report and carry on would let
// undefined behaviour in the parsers pass unnoticed too.
#include <climits>
#include <cstddef>
#include <cstdint>

namespace {
volatile int g_sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == '*') {
        volatile int big = INT_MAX;
        g_sink = big + data[0];
    }
    return 0;
}
