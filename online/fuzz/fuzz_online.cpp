// libFuzzer entry: the first byte picks the parser, the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/machineid.h"
#include "online/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const std::string s = machineid::NormaliseSerial(input);
        // The result never grows and never holds a non-printable byte.
        if (s.size() > input.size())
            std::abort();
        for (unsigned char c : s)
            if (c < 0x20 || c >= 0x7f)
                std::abort();
    } else {
        service::ServiceReply reply;
        if (service::ParseServiceReply(input, reply)) {
            (void)service::IsNewerVersion(reply.olVersion, "115");
            (void)service::MemoText(reply.updateMemo);
        } else if (reply.success || !reply.olVersion.empty()) {
            std::abort();
        }
    }
    return 0;
}
