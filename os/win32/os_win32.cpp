#include "qrx2_os.h"

#include <windows.h>

namespace QRX2 {
namespace os {

int tlsAlloc() {
    DWORD index = TlsAlloc();
    return index == TLS_OUT_OF_INDEXES ? -1 : static_cast<int>(index);
}

bool tlsSet(int index, void* value) {
    return index >= 0 && TlsSetValue(static_cast<DWORD>(index), value) != 0;
}

void* tlsGet(int index) {
    return index >= 0 ? TlsGetValue(static_cast<DWORD>(index)) : nullptr;
}

} // namespace os
} // namespace QRX2
