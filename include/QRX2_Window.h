#ifndef QRX2_WINDOW_H
#define QRX2_WINDOW_H

#include <cstdint>

#include "QRX2_Element.h"

namespace QRX2 {

// A window or modal dialog box of the GUI thread. Message parameters and results are
// pointer-sized, as the system passes them (pointers travel in them in the 64-bit build).
//
// The operations on the window held do nothing (or answer false or 0) when no window is held.
// The Windows side of the same object (handle, message handlers, child windows) is the
// interface_Win32Window part (QRX2_Win32Window.h).
class Window : public Element {
protected:
    ~Window() override {}

public:
    // Size of the client area.
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    // Makes the client area (not the frame) width by height; the top-left corner stays.
    virtual void setWindowSize(int width, int height) = 0;
    // Handles at most one message of this thread's queue. waitFlags 0: answers 0 at once when
    // the queue is empty; otherwise waits for a message. Answers -1 for WM_QUIT (not
    // dispatched), else 1 when another message is already waiting and 0 when none is.
    virtual int processMessages(int waitFlags) = 0;
    // A visible top-level window whose client area is width by height. False when a window is
    // already held or none can be made; the object is then unchanged.
    virtual bool createWindow(int x, int y, int width, int height, const char* title) = 0;
    // Runs the dialog template of that resource number modally and answers the code the dialog
    // ended with, -1 when it could not be created, and 1 at once (nothing shown) when the
    // object already holds a window: each object shows its dialog once.
    virtual int displayDialogBox(int templateIdx) = 0;
    virtual bool isWindowOpen() = 0;
    virtual void setFocus() = 0;
    virtual bool hasFocus() = 0;
    virtual void repaint() = 0;
    virtual void closeWindow() = 0;
    virtual void setWindowPosition(int x, int y, int width, int height) = 0;
    // The object's message procedure. For a dialog it is the dialog procedure: it answers
    // TRUE when it handled the message.
    virtual intptr_t windowProc(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
    // Called first when the default procedure sees WM_DESTROY.
    virtual void onDestroy() = 0;
};

} // namespace QRX2

#endif
