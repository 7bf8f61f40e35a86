// The window layer on real windows under Wine: the framework's own class, exact client sizes,
// the message pump, the handler list and adopted handles. Each test runs in its own process,
// so the class registration each one sees is its first.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "CoreFixture.h"
#include "DialogDriver.h"
#include "QRX2_GUI_LicenseDisplay.h"
#include "SetupResources.h"
#include "SystemAppImp.h"
#include "WindowImp.h"

namespace QRX2 {
namespace {

class WindowTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        auto* app = new SystemAppImp(core, GetModuleHandleA(nullptr), "", SW_SHOWNORMAL);
        app->init();
        core->setSharedPointer(id_SystemApp, static_cast<Element*>(app));
    }

    void TearDown() override {
        for (Element*& element : elements)
            core->destroy(element);
        CoreTest::TearDown();
    }

    // A plain window element, made the way the core makes elements (the core itself builds
    // only the dialogs), held until the end of the test.
    static Window* makeWindow(Core* core) {
        auto* window = new WindowImp(core);
        EXPECT_EQ(window->init(), Success);
        return window;
    }

    Window* newWindow() {
        Window* window = makeWindow(core);
        elements.push_back(window);
        return window;
    }

    static Win32Window* win32(Window* window) {
        return getElementInterface<Win32Window>(window, interface_Win32Window);
    }

    std::vector<Element*> elements;
};

// Records which handler saw a message, and whether it claims it.
struct Handler {
    std::string name;
    bool claims;
    std::vector<std::string>* log;
    intptr_t answer;
};

bool recordingHandler(unsigned message, uintptr_t, intptr_t, intptr_t* result, void* context) {
    auto* handler = static_cast<Handler*>(context);
    if (message != WM_APP)
        return false;
    handler->log->push_back(handler->name);
    if (handler->claims)
        *result = handler->answer;
    return handler->claims;
}

TEST_F(WindowTest, TopLevelWindowHasExactClientSizeAndGoesWithClose) {
    struct Case {
        int width, height;
    } cases[] = {{300, 200}, {517, 333}, {160, 120}};
    for (const Case& c : cases) {
        Window* window = newWindow();
        ASSERT_TRUE(window->createWindow(40, 30, c.width, c.height, "QRX window"));
        HWND handle = win32(window)->getWindowHandle();
        EXPECT_TRUE(window->isWindowOpen());
        EXPECT_EQ(window->getWidth(), c.width);
        EXPECT_EQ(window->getHeight(), c.height);
        EXPECT_EQ(test::textOf(handle), "QRX window");
        char className[32] = {};
        GetClassNameA(handle, className, sizeof className);
        EXPECT_STREQ(className, "QRXWindow");

        // setWindowSize keeps the corner and sizes the client area again.
        RECT before = {};
        GetWindowRect(handle, &before);
        window->setWindowSize(c.width + 11, c.height + 7);
        RECT after = {};
        GetWindowRect(handle, &after);
        EXPECT_EQ(window->getWidth(), c.width + 11);
        EXPECT_EQ(window->getHeight(), c.height + 7);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);

        // A second window on the same object is refused.
        EXPECT_FALSE(window->createWindow(0, 0, 10, 10, "again"));
        EXPECT_EQ(win32(window)->getWindowHandle(), handle);

        SendMessageA(handle, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(handle));
        EXPECT_FALSE(window->isWindowOpen());
        EXPECT_EQ(win32(window)->getWindowHandle(), nullptr);
    }
}

TEST_F(WindowTest, ReleasingAnOpenWindowClosesIt) {
    Window* window = makeWindow(core);
    Element* element = window;
    ASSERT_TRUE(window->createWindow(0, 0, 100, 80, "closing"));
    HWND handle = win32(window)->getWindowHandle();
    ASSERT_TRUE(IsWindow(handle));
    core->destroy(element);
    EXPECT_FALSE(IsWindow(handle));
}

// The class keeps the style of its first registration for the life of the process.
TEST_F(WindowTest, ChildWindowSitsInItsParentAndFixesTheClassStyle) {
    HWND parent = CreateWindowExA(0, "STATIC", "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                                  10, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    Window* child = newWindow();
    ASSERT_TRUE(win32(child)->createChildWindow(25, 35, 120, 90, parent));
    HWND handle = win32(child)->getWindowHandle();
    EXPECT_EQ(GetParent(handle), parent);
    RECT r = {};
    GetWindowRect(handle, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 25);
    EXPECT_EQ(r.top, 35);
    EXPECT_EQ(r.right - r.left, 120);
    EXPECT_EQ(r.bottom - r.top, 90);
    EXPECT_EQ(GetClassLongA(handle, GCL_STYLE), static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW));

    Window* top = newWindow();
    ASSERT_TRUE(top->createWindow(0, 0, 50, 50, "top"));
    EXPECT_EQ(GetClassLongA(win32(top)->getWindowHandle(), GCL_STYLE),
              static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW));
    DestroyWindow(parent);
}

TEST_F(WindowTest, ProcessMessagesHandlesOneMessageAtATime) {
    Window* window = newWindow();
    ASSERT_TRUE(window->createWindow(0, 0, 100, 100, "pump"));
    HWND handle = win32(window)->getWindowHandle();
    std::vector<std::string> log;
    Handler seen = {"seen", true, &log, 0};
    win32(window)->addMessageHandler(&seen, recordingHandler);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) // what creating the window queued
        DispatchMessageA(&msg);

    // An empty queue answers at once.
    EXPECT_EQ(window->processMessages(0), 0);

    // Two messages: the first call reports that another is waiting.
    PostMessageA(handle, WM_APP, 0, 0);
    PostMessageA(handle, WM_APP, 0, 0);
    EXPECT_EQ(window->processMessages(0), 1);
    EXPECT_EQ(window->processMessages(0), 0);
    EXPECT_EQ(log.size(), 2u);

    // WM_QUIT is taken off the queue and not dispatched, in both modes.
    for (int waitFlags : {0, 1}) {
        PostQuitMessage(0);
        EXPECT_EQ(window->processMessages(waitFlags), -1) << waitFlags;
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << waitFlags;
    }

    // Waiting mode takes the next message.
    PostMessageA(handle, WM_APP, 0, 0);
    EXPECT_EQ(window->processMessages(1), 0);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(WindowTest, HandlersAreAskedNewestFirstAndRemovedNewestFirst) {
    Window* window = newWindow();
    ASSERT_TRUE(window->createWindow(0, 0, 100, 100, "handlers"));
    Win32Window* w = win32(window);
    HWND handle = w->getWindowHandle();
    std::vector<std::string> log;
    Handler a = {"A", true, &log, 11};
    Handler b = {"B", false, &log, 0};
    w->addMessageHandler(&a, recordingHandler);
    w->addMessageHandler(&b, recordingHandler);

    // B is asked first and passes; A handles it and its result is the message's result.
    EXPECT_EQ(SendMessageA(handle, WM_APP, 0, 0), 11);
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));

    // A claiming handler added last stops the offer.
    Handler c = {"C", true, &log, 22};
    w->addMessageHandler(&c, recordingHandler);
    log.clear();
    EXPECT_EQ(SendMessageA(handle, WM_APP, 0, 0), 22);
    EXPECT_EQ(log, (std::vector<std::string>{"C"}));

    // The same context twice: removal takes the newer registration only.
    w->addMessageHandler(&a, recordingHandler);
    w->removeMessageHandler(&c);
    w->removeMessageHandler(&a);
    log.clear();
    EXPECT_EQ(SendMessageA(handle, WM_APP, 0, 0), 11);
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));

    // Removing an unknown context changes nothing; with no handler left nobody claims it.
    int unknown = 0;
    w->removeMessageHandler(&unknown);
    w->removeMessageHandler(&a);
    w->removeMessageHandler(&b);
    intptr_t result = -5;
    EXPECT_FALSE(w->callMessageHandlers(WM_APP, 0, 0, &result));
    EXPECT_EQ(result, -5);
}

TEST_F(WindowTest, SetWindowHandleKeepsAHeldHandle) {
    HWND first = CreateWindowExA(0, "STATIC", "first", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    HWND second = CreateWindowExA(0, "STATIC", "second", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    Window* window = newWindow();
    Win32Window* w = win32(window);
    EXPECT_FALSE(window->isWindowOpen());
    EXPECT_EQ(window->getWidth(), 0);

    EXPECT_EQ(w->setWindowHandle(first), 1);
    EXPECT_EQ(w->getWindowHandle(), first);
    EXPECT_TRUE(window->isWindowOpen());

    // The held handle stays; the answer is about the held one.
    EXPECT_EQ(w->setWindowHandle(second), 1);
    EXPECT_EQ(w->getWindowHandle(), first);
    DestroyWindow(first);
    EXPECT_EQ(w->setWindowHandle(second), 0);
    EXPECT_EQ(w->getWindowHandle(), first);
    EXPECT_FALSE(window->isWindowOpen());

    // An object that holds a window does not create another.
    EXPECT_FALSE(window->createWindow(0, 0, 10, 10, "refused"));
    DestroyWindow(second);
}

TEST_F(WindowTest, DialogIsShownOnceAndAMissingTemplateFails) {
    Element* element = core->create(id_GUI_LicenseDisplay);
    elements.push_back(element);
    Window* dialog = static_cast<Window*>(element);
    int first = test::runDriven([&] { return dialog->displayDialogBox(IDD_LICENSE); }, [] {
        HWND shown = test::waitForDialog("Ostrel Software Terms");
        if (shown)
            test::postClick(shown, IDCANCEL);
        else
            test::dismissAll();
    });
    EXPECT_EQ(first, IDCANCEL);

    // The handle is kept: the same object shows nothing and answers 1 at once.
    EXPECT_EQ(dialog->displayDialogBox(IDD_LICENSE), 1);
    EXPECT_EQ(test::findDialog("Ostrel Software Terms"), nullptr);

    EXPECT_EQ(newWindow()->displayDialogBox(4711), -1);
}

} // namespace
} // namespace QRX2
