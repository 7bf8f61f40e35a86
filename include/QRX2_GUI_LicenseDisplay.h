#ifndef QRX2_GUI_LICENSEDISPLAY_H
#define QRX2_GUI_LICENSEDISPLAY_H

#include "QRX2_TResult.h"

namespace QRX2 {

// The licence agreement page (element id_GUI_LicenseDisplay, interface
// interface_GUI_LicenseDisplay): the agreement text, read-only, with a "Close" button. It has
// no owner window, so the window that opened it stays usable. One element per showing.
class GUI_LicenseDisplay {
public:
    virtual ~GUI_LicenseDisplay() {}
    // Shows the page until the user closes it; always Success.
    virtual TResult displayLicense() = 0;
};

} // namespace QRX2

#endif
