#ifndef QRX2_WINDOWIMP_H
#define QRX2_WINDOWIMP_H

// Windows only. The window element every window and dialog of the setup derives from.
//
// One static procedure serves as the window procedure of the "QRXWindow" class and as the
// dialog procedure of every dialog: it finds the object that owns the window and forwards the
// message to its windowProc. A dialog subclass overrides windowProc as a dialog procedure and
// runs with displayDialogBox; it never falls back on the default windowProc here.

#include <list>
#include <utility>

#include "ElementImp.h"
#include "QRX2_Win32Window.h"

namespace QRX2 {

class WindowImp : public ElementImp<Window, id_Window>, public Win32Window {
public:
    explicit WindowImp(Core* core);

    TResult exit() override;
    void* getInterface(InterfaceID id) override;

    int getWidth() override;
    int getHeight() override;
    void setWindowSize(int width, int height) override;
    int processMessages(int waitFlags) override;
    bool createWindow(int x, int y, int width, int height, const char* title) override;
    int displayDialogBox(int templateIdx) override;
    bool isWindowOpen() override;
    void setFocus() override;
    bool hasFocus() override;
    void repaint() override;
    void closeWindow() override;
    void setWindowPosition(int x, int y, int width, int height) override;
    intptr_t windowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void onDestroy() override;

    HWND getWindowHandle() override;
    int setWindowHandle(HWND handle) override;
    void addMessageHandler(void* context, WindowMessageCallback callback) override;
    void removeMessageHandler(void* context) override;
    bool callMessageHandlers(unsigned message, uintptr_t wParam, intptr_t lParam,
                             intptr_t* result) override;
    bool createChildWindow(int x, int y, int width, int height, HWND parent) override;

    // Registers "QRXWindow" for the instance unless it already is; the first registration's
    // class style stays for the life of the process. Answers the class name, or null.
    static const char* registerWindowClass(HINSTANCE instance, UINT classStyle);
    static LRESULT CALLBACK staticWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam);

    // Lets go of the window if it still points back at this object; answers the handle let go
    // of, or null.
    HWND detachWindow();

    // A modeless dialog of the template, hidden until shown, its procedure windowProc as with
    // displayDialogBox: false when it could not be made or this object has a window already.
    // The caller's message loop must pass its messages through IsDialogMessage.
    bool createDialog(int templateIdx);
    // Destroys the modeless dialog; its last messages get the default handling.
    void destroyDialog();

protected:
    ~WindowImp() override;

    // The shared SystemApp's instance handle, or null.
    static HINSTANCE applicationInstance();

private:
    static INT_PTR CALLBACK staticDialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam);
    static WindowImp* objectOf(HWND hwnd);

    HWND windowHandle = nullptr;
    bool adoptedHandle = false;
    bool windowOpen = false;
    std::list<std::pair<void*, WindowMessageCallback>> messageHandlers;
};

} // namespace QRX2

#endif
