/*
 * Binds a Win32 window or dialog to a C++ object. The creating methods pass the object as the
 * creation parameter; staticWindowProc() stores it in the window and from then on routes messages
 * to the virtual windowProc(), which also offers them to the registered handlers. Plain windows
 * keep the pointer in GWLP_USERDATA, dialogs in DWLP_USER. An object holds one window at a time:
 * windowHandle guards against making a second, and windowOpen tells exit() whether there is one to
 * close.
 */
#include "WindowImp.h"

#include "QRX2_SystemApp.h"

namespace QRX2 {

namespace {

const char* const WindowClassName = "QRXWindow";

} // namespace

WindowImp::WindowImp(Core* core) : ElementImp(core) {}

WindowImp::~WindowImp() {}

TResult WindowImp::exit() {
    // The window closes first because its WM_DESTROY still runs on this object. The shared slot is
    // cleared only if it holds this very element, so another one registered under the same id
    // stays. No member may be used after the delete.
    if (isWindowOpen())
        closeWindow();
    Core* core = Core::getCorePointer();
    if (core && core->getSharedPointer(getElementID()) == static_cast<Element*>(this))
        core->setSharedPointer(getElementID(), nullptr);
    delete this;
    return Success;
}

void* WindowImp::getInterface(InterfaceID id) {
    // The pointer is adjusted to the Win32Window base before it becomes void*, so a caller must
    // cast it back to exactly that type.
    return id == interface_Win32Window ? static_cast<Win32Window*>(this) : nullptr;
}

HINSTANCE WindowImp::applicationInstance() {
    Core* core = Core::getCorePointer();
    auto* app = core ? static_cast<SystemApp*>(core->getSharedPointer(id_SystemApp)) : nullptr;
    return app ? static_cast<HINSTANCE>(app->getApplicationHandle()) : nullptr;
}

// Once the class is registered for the instance, later calls just return its name and their
// classStyle has no effect. Null means that registering failed.
const char* WindowImp::registerWindowClass(HINSTANCE instance, UINT classStyle) {
    WNDCLASSEXA info = {};
    info.cbSize = sizeof info;
    if (GetClassInfoExA(instance, WindowClassName, &info))
        return WindowClassName;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = classStyle;
    windowClass.lpfnWndProc = staticWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = WindowClassName;
    return RegisterClassExA(&windowClass) ? WindowClassName : nullptr;
}

WindowImp* WindowImp::objectOf(HWND hwnd) {
    // The class registered above reserves no extra window bytes, so for a plain window this read
    // gives 0 and the user data is tried next.
    auto* object = reinterpret_cast<WindowImp*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    if (!object)
        object = reinterpret_cast<WindowImp*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return object;
}

// Messages that arrive before the object is known (for a dialog, those before WM_INITDIALOG)
// get the default handling.
LRESULT CALLBACK WindowImp::staticWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    // Storing the handle here, while CreateWindowExA is still running, lets windowProc() use
    // windowHandle for the messages sent during creation.
    if (message == WM_NCCREATE) {
        auto* object = static_cast<WindowImp*>(
            reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        if (object)
            object->windowHandle = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    } else if (message == WM_INITDIALOG && lParam) {
        auto* object = reinterpret_cast<WindowImp*>(lParam);
        object->windowHandle = hwnd;
        SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(object));
    }
    WindowImp* object = objectOf(hwnd);
    if (!object)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return object->windowProc(message, wParam, lParam);
}

// The same procedure in the dialog procedure's type.
INT_PTR CALLBACK WindowImp::staticDialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    return staticWindowProc(hwnd, message, wParam, lParam);
}

int WindowImp::getWidth() {
    RECT r = {};
    if (!windowHandle || !GetClientRect(windowHandle, &r))
        return 0;
    return r.right - r.left;
}

int WindowImp::getHeight() {
    RECT r = {};
    if (!windowHandle || !GetClientRect(windowHandle, &r))
        return 0;
    return r.bottom - r.top;
}

// Width and height are those of the client area; the frame and menu are added around them.
// AdjustWindowRectEx moves the left and top edges below 0, hence the differences: 800 by 600 might
// become (-8, -31, 808, 608), a window of 816 by 639. The top left corner stays where it is.
void WindowImp::setWindowSize(int width, int height) {
    if (!windowHandle)
        return;
    LONG style = GetWindowLongA(windowHandle, GWL_STYLE);
    RECT frame = {0, 0, width, height};
    AdjustWindowRectEx(&frame, style, GetMenu(windowHandle) != nullptr,
                       GetWindowLongA(windowHandle, GWL_EXSTYLE));
    RECT current = {};
    GetWindowRect(windowHandle, &current);
    POINT corner = {current.left, current.top};
    // MoveWindow takes a child's position in its parent's client coordinates, while GetWindowRect
    // gives screen coordinates.
    HWND parent = (style & WS_CHILD) ? GetParent(windowHandle) : nullptr;
    if (parent)
        ScreenToClient(parent, &corner);
    MoveWindow(windowHandle, corner.x, corner.y, frame.right - frame.left,
               frame.bottom - frame.top, FALSE);
}

// Handles at most one message. With waitFlags 0 it returns 0 at once if none is waiting; otherwise
// it blocks until one comes. The result is -1 for a quit request or a failed wait, 1 if more
// messages are waiting after this one, and 0 if the queue is empty.
int WindowImp::processMessages(int waitFlags) {
    MSG msg;
    if (waitFlags == 0) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            return 0;
        if (msg.message == WM_QUIT)
            return -1;
    } else if (GetMessageA(&msg, nullptr, 0, 0) != 1) {
        return -1;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) ? 1 : 0;
}

bool WindowImp::createWindow(int x, int y, int width, int height, const char* title) {
    HINSTANCE instance = applicationInstance();
    if (windowHandle || !registerWindowClass(instance, 0))
        return false;
    windowHandle = CreateWindowExA(0, WindowClassName, title,
                                   WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                                   width, height, nullptr, nullptr, instance, this);
    if (!windowHandle)
        return false;
    windowOpen = true;
    // CreateWindowExA took the size as that of the whole window; this enlarges it so that the
    // client area has it.
    setWindowSize(width, height);
    return true;
}

bool WindowImp::createChildWindow(int x, int y, int width, int height, HWND parent) {
    HINSTANCE instance = applicationInstance();
    if (windowHandle || !registerWindowClass(instance, CS_HREDRAW | CS_VREDRAW))
        return false;
    windowHandle = CreateWindowExA(0, WindowClassName, nullptr,
                                   WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height,
                                   parent, nullptr, instance, this);
    if (!windowHandle)
        return false;
    windowOpen = true;
    // Without SWP_NOZORDER the null second argument means HWND_TOP, so the new child goes in front
    // of its siblings.
    SetWindowPos(windowHandle, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

// Blocks until the dialog ends and returns the value given to EndDialog, or -1 if the dialog could
// not be made. An object that already has a window returns 1 without showing anything.
int WindowImp::displayDialogBox(int templateIdx) {
    if (windowHandle)
        return 1;
    return static_cast<int>(DialogBoxParamA(applicationInstance(), MAKEINTRESOURCEA(templateIdx),
                                            nullptr, staticDialogProc,
                                            reinterpret_cast<LPARAM>(this)));
}

bool WindowImp::createDialog(int templateIdx) {
    if (windowHandle)
        return false;
    HWND made = CreateDialogParamA(applicationInstance(), MAKEINTRESOURCEA(templateIdx), nullptr,
                                   staticDialogProc, reinterpret_cast<LPARAM>(this));
    // WM_INITDIALOG has normally set the handle already; assigning the result also leaves it null
    // after a failure.
    windowHandle = made;
    windowOpen = made != nullptr;
    return windowOpen;
}

void WindowImp::destroyDialog() {
    HWND handle = windowHandle;
    if (!handle)
        return;
    // With the pointer cleared first, the messages that DestroyWindow sends no longer reach this
    // object, so neither onDestroy() nor the handlers run.
    SetWindowLongPtrA(handle, DWLP_USER, 0);
    windowHandle = nullptr;
    windowOpen = false;
    DestroyWindow(handle);
}

bool WindowImp::isWindowOpen() { return windowOpen; }

void WindowImp::setFocus() {
    if (windowHandle)
        SetFocus(windowHandle);
}

bool WindowImp::hasFocus() { return windowHandle && GetFocus() == windowHandle; }

// Only marks the client area as invalid; the painting follows with a later WM_PAINT.
void WindowImp::repaint() {
    if (windowHandle)
        RedrawWindow(windowHandle, nullptr, nullptr, RDW_INVALIDATE);
}

void WindowImp::closeWindow() {
    if (windowHandle)
        DestroyWindow(windowHandle);
}

void WindowImp::setWindowPosition(int x, int y, int width, int height) {
    if (windowHandle)
        SetWindowPos(windowHandle, nullptr, x, y, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

// On WM_DESTROY, onDestroy() runs while windowHandle is still set, so a derived class can use it
// there. The handlers are called even for the two messages dealt with here, after that work is
// done, and may replace the result of 0. What nobody handles gets the default processing.
intptr_t WindowImp::windowProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
    intptr_t result = 0;
    bool handled = false;
    switch (message) {
    case WM_DESTROY:
        onDestroy();
        detachWindow();
        windowOpen = false;
        handled = true;
        break;
    case WM_CLOSE:
        DestroyWindow(windowHandle);
        windowOpen = false;
        handled = true;
        break;
    }
    if (callMessageHandlers(message, wParam, lParam, &result) || handled)
        return result;
    return DefWindowProcA(windowHandle, message, wParam, lParam);
}

void WindowImp::onDestroy() {}

HWND WindowImp::detachWindow() {
    HWND handle = windowHandle;
    // Lets go only of a window whose user data points to this object; for others, such as a dialog
    // bound through DWLP_USER, it changes nothing and returns null.
    if (!handle || GetWindowLongPtrA(handle, GWLP_USERDATA) != reinterpret_cast<LONG_PTR>(this))
        return nullptr;
    SetWindowLongPtrA(handle, GWLP_USERDATA, 0);
    windowHandle = nullptr;
    adoptedHandle = false;
    return handle;
}

HWND WindowImp::getWindowHandle() { return windowHandle; }

// Takes over the given window only if the object has none; otherwise the argument is ignored.
// Either way windowOpen is refreshed from the handle now held, and the result tells whether that
// is a live window.
int WindowImp::setWindowHandle(HWND handle) {
    if (!windowHandle) {
        windowHandle = handle;
        adoptedHandle = true;
    }
    windowOpen = IsWindow(windowHandle) != FALSE;
    return windowOpen ? 1 : 0;
}

void WindowImp::addMessageHandler(void* context, WindowMessageCallback callback) {
    // Added at the front, so the newest handler is asked first and can keep a message from the
    // older ones.
    messageHandlers.emplace_front(context, callback);
}

void WindowImp::removeMessageHandler(void* context) {
    for (auto it = messageHandlers.begin(); it != messageHandlers.end(); ++it)
        if (it->first == context) {
            // Removes just the newest entry for this context, and returns because the iterator is
            // no longer valid after the erase.
            messageHandlers.erase(it);
            return;
        }
}

bool WindowImp::callMessageHandlers(unsigned message, uintptr_t wParam, intptr_t lParam,
                                    intptr_t* result) {
    // The first handler to return true ends the round, and what it wrote to result becomes the
    // window's answer.
    for (const auto& handler : messageHandlers)
        if (handler.second(message, wParam, lParam, result, handler.first))
            return true;
    return false;
}

} // namespace QRX2
