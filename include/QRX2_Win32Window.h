#ifndef QRX2_WIN32WINDOW_H
#define QRX2_WIN32WINDOW_H

// Windows only: the handle side of a Window element (interface_Win32Window).

#include <windows.h>

#include "QRX2_Window.h"

namespace QRX2 {

// Offered a message before the default handling; answers true when it handled it and stored
// the message's result.
typedef bool (*WindowMessageCallback)(unsigned message, uintptr_t wParam, intptr_t lParam,
                                      intptr_t* result, void* context);

class Win32Window {
protected:
    virtual ~Win32Window() {}

public:
    // The window held, or null. A dialog's handle stays after the dialog has ended.
    virtual HWND getWindowHandle() = 0;
    // Adopts an existing window when none is held (a held one is kept). Answers whether the
    // handle now held is a window, and records that as isWindowOpen.
    virtual int setWindowHandle(HWND handle) = 0;
    // Handlers are asked newest first; the first that handles a message ends the offer.
    virtual void addMessageHandler(void* context, WindowMessageCallback callback) = 0;
    // Removes the newest handler registered with that context; nothing when there is none.
    virtual void removeMessageHandler(void* context) = 0;
    virtual bool callMessageHandlers(unsigned message, uintptr_t wParam, intptr_t lParam,
                                     intptr_t* result) = 0;
    // A visible child window of parent at x, y. False when a window is already held or none
    // can be made.
    virtual bool createChildWindow(int x, int y, int width, int height, HWND parent) = 0;
};

} // namespace QRX2

#endif
