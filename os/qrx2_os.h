#ifndef QRX2_OS_H
#define QRX2_OS_H

// The thin operating-system layer under the portable code. Windows calls the Win32 function of
// the same purpose; the POSIX backend reproduces what the portable code observes of it.

namespace QRX2 {
namespace os {

// Thread-local slots (TlsAlloc/TlsSetValue/TlsGetValue). tlsAlloc answers -1 when none is left.
int tlsAlloc();
bool tlsSet(int index, void* value);
void* tlsGet(int index);

} // namespace os
} // namespace QRX2

#endif
