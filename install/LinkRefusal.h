#ifndef QRX2_LINKREFUSAL_H
#define QRX2_LINKREFUSAL_H

#include "qrx2_os.h"

namespace QRX2 {

// For its lifetime, the file system is changed only where no link leads (os::refuseLinks): the
// installation and the removal act as administrator in folders that other users may change.
class LinkRefusal {
public:
    LinkRefusal() { os::refuseLinks(true); }
    ~LinkRefusal() { os::refuseLinks(false); }
    LinkRefusal(const LinkRefusal&) = delete;
    LinkRefusal& operator=(const LinkRefusal&) = delete;
};

} // namespace QRX2

#endif
