/*
 * Reads two environment variables that let a test end the process after a chosen log line or
 * replace the measured free space.
 */
#include "TestSeams.h"

#include <windows.h>

namespace QRX2 {
namespace testSeams {

namespace {

std::string endAfterText() {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA("QRX2_TEST_END_AFTER", value, sizeof value);
    // A value too long for the buffer gives a length beyond it and counts as unset.
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

} // namespace

void logLineWritten(const std::string& text) {
    // Read once, at the first log line; later changes to the variable have no effect.
    static const std::string endAfter = endAfterText();
    if (!endAfter.empty() && text.compare(0, endAfter.size(), endAfter) == 0)
        TerminateProcess(GetCurrentProcess(), EndedAfterLineCode);
}

bool freeBytes(unsigned long long* bytes) {
    char text[32];
    const DWORD length = GetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", text, sizeof text);
    if (length == 0 || length >= sizeof text)
        return false;
    unsigned long long value = 0;
    for (DWORD i = 0; i < length; ++i) {
        // The limit leaves room for one more digit, so value * 10 + 9 cannot overflow.
        if (text[i] < '0' || text[i] > '9' || value > (~0ULL - 9) / 10)
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    *bytes = value;
    return true;
}

} // namespace testSeams
} // namespace QRX2
