#ifndef QRX2_PAYLOADCHECK_H
#define QRX2_PAYLOADCHECK_H

#include <cstddef>

namespace QRX2 {

// True when bytes hash to the recorded digest (64 lower-case hexadecimal characters).
bool payloadMatches(const void* bytes, size_t size, const char* recorded, size_t recordedSize);

// The payload's digest, computed on a thread of its own so that the dialog can come up
// meanwhile. The thread sees nothing but the bytes it is given (a locked resource, which stays
// put for the life of the process) and touches no element of the framework. Windows only.
class PayloadCheck {
public:
    PayloadCheck() = default;
    ~PayloadCheck();
    PayloadCheck(const PayloadCheck&) = delete;
    PayloadCheck& operator=(const PayloadCheck&) = delete;

    // Called once with the outcome as soon as it is known, on the checking thread.
    typedef void (*Report)(bool passed, void* context);

    // Starts the check. Without a thread it is done here and now; a missing payload or digest
    // fails it.
    void start(const void* bytes, size_t size, const char* recorded, size_t recordedSize,
               Report report = nullptr, void* context = nullptr);
    // Waits until the check has finished: true when the payload is the one the build packed.
    bool passed();
    // Whether the check has already failed, without waiting.
    bool hasFailed() const;
    // An event (a HANDLE) that is set once the check has failed, so that a dialog can close on
    // it; null when there is none.
    void* failedSignal() { return failed; }

private:
    static unsigned long __stdcall work(void* self);
    void finish(bool matched);

    const void* bytes = nullptr;
    size_t size = 0;
    const char* recorded = nullptr;
    size_t recordedSize = 0;
    Report report = nullptr;
    void* context = nullptr;
    void* thread = nullptr;
    void* failed = nullptr;
    bool result = false;
};

} // namespace QRX2

#endif
