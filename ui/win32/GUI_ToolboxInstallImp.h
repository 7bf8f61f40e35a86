#ifndef QRX2_GUI_TOOLBOXINSTALLIMP_H
#define QRX2_GUI_TOOLBOXINSTALLIMP_H

// Windows only. The installer dialog on template 113: an overview page and four pages of
// targets, each row a check box, a folder and a "Browse" button. The two per-target tables are
// the state of record: a page shows them when it is entered and writes them back when it is
// left or when "Install" is pressed; "Cancel" puts back what the driver had set.

#include <string>

#include "QRX2_GUI_CloseSignal.h"
#include "QRX2_GUI_ToolboxInstall.h"
#include "QRX2_String.h"
#include "QRX2_SystemApp.h"
#include "WindowImp.h"

namespace QRX2 {

class GUI_ToolboxInstallImp : public WindowImp, public GUI_ToolboxInstall, public GUI_CloseSignal {
public:
    static const int TargetCount = 20;
    static const int PageCount = 5;

    explicit GUI_ToolboxInstallImp(Core* core);

    // The target's check-box text ("3D Studio Max 2011 - 64 bit"), the name a user knows the
    // host by; null for target 0 and numbers outside 0 to 19.
    static const char* targetLabel(int target);

    TResult init() override;
    TResult exit() override;
    ElementID getElementID() override { return id_GUI_ToolboxInstall; }
    void* getInterface(InterfaceID id) override;

    const char* getInstallPath(int target) override;
    TResult setInstallPath(int target, const char* path) override;
    bool isInstallSelected(int target) override;
    TResult setInstallSelected(int target, bool selected) override;
    int displayInstallDialog() override;
    TResult setCaption(const char* text) override;

    intptr_t windowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override;

    // GUI_CloseSignal
    void closeOnSignal(void* event) override { stopSignal = event; }

protected:
    ~GUI_ToolboxInstallImp() override {}

private:
    // The tables as the driver left them, to put back after "Cancel".
    struct Choices {
        std::string paths[TargetCount];
        bool hasPath[TargetCount] = {};
        int selected[TargetCount] = {};
    };

    intptr_t onInitDialog();
    void watchStopSignal();
    void stopWatching();
    intptr_t onCommand(int id, int code);
    void onTabChanged();
    void deletePictures();

    void chooseInstallOrUpdate(SystemApp* app);
    void loadPictures(HINSTANCE instance);
    HWND bannerControl();
    void fitBanner();
    void fitPictures(int dpi);
    void setUpOverviewColumns();
    void fitOverviewColumns();
    void setUpImagesAndTabs(HINSTANCE instance);
    void setUpImages(HINSTANCE instance, int dpi);

    void switchToPage(int page);
    void showOverview();
    void showTargetPage(int page);
    void storePage(int page);

    // True when a ticked target's folder is refused; the user has been told which.
    bool refuseFolder();
    void showRowOf(int target);
    void toggleAgreement();
    void viewLicense();
    void browseForFolder(int row);
    void tickRowOf(int editId);

    Choices keep();
    void putBack(const Choices& kept);

    HWND item(int id) { return GetDlgItem(getWindowHandle(), id); }
    static bool isTarget(int target) { return target >= 0 && target < TargetCount; }

    Core* creator;
    String* caption = nullptr;
    String* installPaths[TargetCount] = {};
    int installSelected[TargetCount] = {};
    int currentPage = -1;
    void* stopSignal = nullptr;
    // The thread-pool wait on stopSignal while the dialog is up (a wait handle).
    void* stopWait = nullptr;
    // The page pictures: Design, 32-bit, 64-bit and developer-kit page.
    HBITMAP pagePictures[4] = {};
    // Where the pictures come from (the application's module); null while the dialog has no
    // pages.
    HINSTANCE pictureSource = nullptr;
    // The banner as fitted to its control.
    HBITMAP banner = nullptr;
};

} // namespace QRX2

#endif
