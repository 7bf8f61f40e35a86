#ifndef QRX2_GUI_LICENSEDISPLAYIMP_H
#define QRX2_GUI_LICENSEDISPLAYIMP_H

// Windows only. The licence agreement page on dialog template 103, showing the "TXT" 104
// resource of the setup's own module.

#include "QRX2_GUI_LicenseDisplay.h"
#include "WindowImp.h"

namespace QRX2 {

class GUI_LicenseDisplayImp : public WindowImp, public GUI_LicenseDisplay {
public:
    explicit GUI_LicenseDisplayImp(Core* core);

    ElementID getElementID() override { return id_GUI_LicenseDisplay; }
    void* getInterface(InterfaceID id) override;

    TResult displayLicense() override;
    intptr_t windowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override;

protected:
    ~GUI_LicenseDisplayImp() override {}

private:
    void showText();
};

} // namespace QRX2

#endif
