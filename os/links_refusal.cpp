#include "links_refusal.h"

#include "qrx2_os.h"

#include <atomic>

namespace QRX2 {
namespace os {

namespace {

// A count, not a flag: refusals nest, and any thread's call may end one.
std::atomic<int> refusal{0};

} // namespace

void refuseLinks(bool on) {
    if (on)
        ++refusal;
    else
        --refusal;
}

namespace links {

bool refusing() { return refusal.load() > 0; }

} // namespace links

} // namespace os
} // namespace QRX2
