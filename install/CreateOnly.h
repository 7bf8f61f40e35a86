#ifndef QRX2_CREATEONLY_H
#define QRX2_CREATEONLY_H

#include "qrx2_os.h"

namespace QRX2 {

// For its lifetime, every file this thread writes is one it makes (os::createOnly): once the
// previous files are out of the way, a name that is taken again (a file someone put there, a
// second name of someone else's file) fails the write and is not written into.
class CreateOnly {
public:
    CreateOnly() { os::createOnly(true); }
    ~CreateOnly() { os::createOnly(false); }
    CreateOnly(const CreateOnly&) = delete;
    CreateOnly& operator=(const CreateOnly&) = delete;
};

} // namespace QRX2

#endif
