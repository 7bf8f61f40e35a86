/*
 * Compares the SHA-256 digest of a block of memory with a recorded hexadecimal one, normally on a
 * worker thread. start() keeps the inputs in the object, and the thread hands the outcome to
 * finish(), which stores it, reports it and signals a failure. passed() joins the thread, while
 * hasFailed() does not wait.
 */
#include "PayloadCheck.h"

#include <windows.h>

#include "Sha256.h"

namespace QRX2 {

bool payloadMatches(const void* bytes, size_t size, const char* recorded, size_t recordedSize) {
    if (!bytes || !recorded || recordedSize != 2 * Sha256::DigestSize)
        return false;
    unsigned char digest[Sha256::DigestSize];
    Sha256::digestOf(bytes, size, digest);
    static const char Hex[] = "0123456789abcdef";
    // The high half of a byte comes first: 0xA7 must stand as 'a' then '7', so upper-case digits
    // do not match.
    for (size_t i = 0; i < Sha256::DigestSize; ++i)
        if (recorded[2 * i] != Hex[digest[i] >> 4] || recorded[2 * i + 1] != Hex[digest[i] & 15])
            return false;
    return true;
}

PayloadCheck::~PayloadCheck() {
    // Joined before the event is closed: the thread still uses this object and may set the event.
    passed();
    if (failed)
        CloseHandle(failed);
}

void PayloadCheck::start(const void* payload, size_t payloadSize, const char* digest,
                         size_t digestSize, Report reportTo, void* reportContext) {
    report = reportTo;
    context = reportContext;
    bytes = payload;
    size = payloadSize;
    recorded = digest;
    recordedSize = digestSize;
    failed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The thread may read the fields at once, so they and the event are set before it starts.
    thread = CreateThread(nullptr, 0, work, this, 0, nullptr);
    if (!thread)
        finish(payloadMatches(bytes, size, recorded, recordedSize));
}

unsigned long __stdcall PayloadCheck::work(void* self) {
    PayloadCheck* check = static_cast<PayloadCheck*>(self);
    check->finish(payloadMatches(check->bytes, check->size, check->recorded, check->recordedSize));
    return 0;
}

// The result is read only after the thread has ended (passed() waits for it), so it needs no
// lock of its own.
void PayloadCheck::finish(bool matched) {
    result = matched;
    if (report)
        report(matched, context);
    if (!matched && failed)
        SetEvent(failed);
}

bool PayloadCheck::hasFailed() const {
    return failed ? WaitForSingleObject(failed, 0) == WAIT_OBJECT_0 : thread == nullptr && !result;
}

bool PayloadCheck::passed() {
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }
    return result;
}

} // namespace QRX2
