#include "links_refusal.h"

#include "qrx2_os.h"

#include <atomic>

namespace QRX2 {
namespace os {

namespace {

// A count, not a flag: refusals nest, and any thread's call may end one.
std::atomic<int> refusal{0};

// This thread's alone: an installation makes its own writes create-only, not those of a
// thread that writes a log or a download beside it.
thread_local int createOnlyDepth = 0;

} // namespace

void refuseLinks(bool on) {
    if (on)
        ++refusal;
    else
        --refusal;
}

void createOnly(bool on) {
    if (on)
        ++createOnlyDepth;
    else if (createOnlyDepth > 0)
        --createOnlyDepth;
}

namespace links {

bool refusing() { return refusal.load() > 0; }

bool creatingOnly() { return createOnlyDepth > 0; }

} // namespace links

} // namespace os
} // namespace QRX2
