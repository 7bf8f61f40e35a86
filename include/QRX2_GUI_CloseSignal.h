#ifndef QRX2_GUI_CLOSESIGNAL_H
#define QRX2_GUI_CLOSESIGNAL_H

namespace QRX2 {

// A secondary interface of the installer dialog (id_GUI_ToolboxInstall's
// getInterface(interface_GUI_CloseSignal)): the driver hands it an event that ends the dialog
// as "Cancel" does once it is set, for when the setup finds, while the user chooses, that it
// cannot go on. Windows only. Not an Element: it lives as long as its dialog.
class GUI_CloseSignal {
public:
    // An event (a HANDLE) that, once set while the dialog is up, ends it as "Cancel" does. Null
    // for none. The event must stay open until the dialog has ended.
    virtual void closeOnSignal(void* event) = 0;

protected:
    ~GUI_CloseSignal() {}
};

} // namespace QRX2

#endif
