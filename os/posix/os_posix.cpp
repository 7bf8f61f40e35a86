#include "qrx2_os.h"

#include <pthread.h>

namespace QRX2 {
namespace os {

int tlsAlloc() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
        return -1;
    return static_cast<int>(key);
}

bool tlsSet(int index, void* value) {
    return index >= 0 && pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

void* tlsGet(int index) {
    return index >= 0 ? pthread_getspecific(static_cast<pthread_key_t>(index)) : nullptr;
}

} // namespace os
} // namespace QRX2
