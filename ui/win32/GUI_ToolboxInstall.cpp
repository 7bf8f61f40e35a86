#include "GUI_ToolboxInstallImp.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <iterator>

#include "DpiPictures.h"
#include "ShellLibrary.h"

#include "QRX2_FileFunc.h"
#include "QRX2_GUI_LicenseDisplay.h"
#include "RemovablePath.h"
#include "SetupResources.h"
#include "TabPageBackground.h"

namespace QRX2 {

namespace {

const int RowCount = 8;
const int NoImage = -1;
const int NoPicture = -1;

// Row r's controls.
int rowCheck(int row) { return IDC_ROW_CHECK + 3 * row; }
int rowEdit(int row) { return IDC_ROW_EDIT + 3 * row; }
int rowBrowse(int row) { return IDC_ROW_BROWSE + 3 * row; }

// The check-box texts, which the overview repeats with a space in front.
const char* const TargetNames[GUI_ToolboxInstallImp::TargetCount] = {
    nullptr,
    "3D Studio Max 9 - 32 bit",
    "3D Studio Max 2008 - 32 bit",
    "3D Studio Max 2009 - 32 bit",
    "3D Studio Max 2010 - 32 bit",
    "3D Studio Max 2011 - 32 bit",
    "3D Studio Max 9 - 64 bit",
    "3D Studio Max 2008 - 64 bit",
    "3D Studio Max 2009 - 64 bit",
    "3D Studio Max 2010 - 64 bit",
    "3D Studio Max 2011 - 64 bit",
    "3D Studio Max Design 2008 - 32 bit",
    "3D Studio Max Design 2008 - 64 bit",
    "3D Studio Max Design 2009 - 32 bit",
    "3D Studio Max Design 2009 - 64 bit",
    "3D Studio Max Design 2010 - 32 bit",
    "3D Studio Max Design 2010 - 64 bit",
    "3D Studio Max Design 2011 - 32 bit",
    "3D Studio Max Design 2011 - 64 bit",
    "Ostrel SDK",
};

const int SdkTarget = 19;

// The overview lists the Design targets 32-bit first, as their page does.
const int OverviewOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 12, 14, 16, 18, 19};

// The overview's columns and the widths they start with, in pixels.
struct OverviewColumn {
    const char* title;
    int width;
};
const OverviewColumn OverviewColumns[] = {{"Program", 207}, {"Install path", 480}};
const int OverviewColumnCount = 2;

// Images of the shared image list.
const int HostImage = 0;
const int SdkImage = 3;

// Bitmaps of the page pictures, in the order of the pagePictures fields.
const int PictureBitmaps[4] = {IDB_PAGE_DESIGN, IDB_PAGE_MAX32, IDB_PAGE_MAX64, IDB_PAGE_KIT};

// The icons of the tabs and the overview rows are this many pixels square at 96 DPI.
const int IconSize = 16;
const COLORREF IconTransparent = RGB(255, 0, 255);

// One tab each. Page 0 is the overview (no hint, no rows, no picture); the others show one row
// per target, top to bottom, and leave the remaining rows hidden.
struct Page {
    const char* tab;
    int image;
    const char* hint;
    int picture; // index into pagePictures
    int targets[RowCount];
};

const Page Pages[GUI_ToolboxInstallImp::PageCount] = {
    {"Installation overview", NoImage, nullptr, NoPicture, {}},
    {"3D Studio Max 32 bit", 0,
     "To install OstrelBox2011 for 3D Studio Max 32 bit, make sure that the installation path "
     "points to the 'plugins' folder",
     1, {1, 2, 3, 4, 5}},
    {"3D Studio Max 64 bit", 1,
     "To install OstrelBox2011 for 3D Studio Max 64 bit, make sure that the installation path "
     "points to the 'plugins' folder",
     2, {6, 7, 8, 9, 10}},
    {"3D Studio Max Design", 2,
     "To install OstrelBox for 3D Studio Max Design, make sure that the installation path points "
     "to the 'plugins' folder",
     0, {11, 13, 15, 17, 12, 14, 16, 18}},
    {"Ostrel SDK", 3,
     "To install Ostrel SDK please make sure that the installation path point to where you want "
     "to install the SDK",
     3, {SdkTarget}},
};

bool isTargetPage(int page) { return page >= 1 && page < GUI_ToolboxInstallImp::PageCount; }

void show(HWND control, bool visible) { ShowWindow(control, visible ? SW_SHOW : SW_HIDE); }

// Posted to the dialog from the thread pool when the stop signal is set.
const UINT StopMessage = WM_APP + 1;

void CALLBACK postStop(void* dialog, BOOLEAN) {
    PostMessageA(static_cast<HWND>(dialog), StopMessage, 0, 0);
}

// Posted to the dialog when it has come to a screen of another DPI; wParam is the new DPI.
const UINT RefitMessage = WM_APP + 2;

} // namespace

GUI_ToolboxInstallImp::GUI_ToolboxInstallImp(Core* core) : WindowImp(core), creator(core) {}

const char* GUI_ToolboxInstallImp::targetLabel(int target) {
    return isTarget(target) ? TargetNames[target] : nullptr;
}

TResult GUI_ToolboxInstallImp::init() {
    for (String*& path : installPaths) {
        path = creator ? creator->createAs<String>(id_String) : nullptr;
        if (!path)
            return Failed;
        path->addReference();
    }
    return Success;
}

TResult GUI_ToolboxInstallImp::exit() {
    for (String*& path : installPaths)
        if (path) {
            path->remReference();
            path = nullptr;
        }
    QRX2::setString(creator, caption, nullptr);
    return WindowImp::exit();
}

void* GUI_ToolboxInstallImp::getInterface(InterfaceID id) {
    if (id == interface_GUI_ToolboxInstall)
        return static_cast<GUI_ToolboxInstall*>(this);
    if (id == interface_GUI_CloseSignal)
        return static_cast<GUI_CloseSignal*>(this);
    return nullptr;
}

// --- the tables --------------------------------------------------------------------------------

const char* GUI_ToolboxInstallImp::getInstallPath(int target) {
    return isTarget(target) && installPaths[target] ? installPaths[target]->getString() : nullptr;
}

TResult GUI_ToolboxInstallImp::setInstallPath(int target, const char* path) {
    if (!isTarget(target) || !installPaths[target])
        return Failed;
    String* text = installPaths[target];
    if (text->setString(path) != Success)
        return Failed;
    int length = text->getStringLength();
    if (length > 1) {
        char last = text->getString()[length - 1];
        if (last != '\\' && last != '/' && text->addString("\\") != Success)
            return Failed;
    }
    return Success;
}

bool GUI_ToolboxInstallImp::isInstallSelected(int target) {
    return isTarget(target) && installSelected[target] != 0;
}

TResult GUI_ToolboxInstallImp::setInstallSelected(int target, bool selected) {
    if (!isTarget(target))
        return Failed;
    installSelected[target] = selected ? 1 : 0;
    return Success;
}

TResult GUI_ToolboxInstallImp::setCaption(const char* text) {
    return QRX2::setString(creator, caption, text);
}

int GUI_ToolboxInstallImp::displayInstallDialog() {
    // The template's tab control and list view need their window classes.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    Choices kept = keep();
    if (displayDialogBox(IDD_INSTALLER) == IDC_INSTALL)
        return 0;
    putBack(kept);
    return 1;
}

GUI_ToolboxInstallImp::Choices GUI_ToolboxInstallImp::keep() {
    Choices kept;
    for (int target = 0; target < TargetCount; ++target) {
        const char* path = getInstallPath(target);
        kept.hasPath[target] = path != nullptr;
        kept.paths[target] = path ? path : "";
        kept.selected[target] = installSelected[target];
    }
    return kept;
}

// Texts go back as they were, without setInstallPath's backslash rule. A folder that was never
// set gets a fresh String again, the one state that has no text at all.
void GUI_ToolboxInstallImp::putBack(const Choices& kept) {
    for (int target = 0; target < TargetCount; ++target) {
        installSelected[target] = kept.selected[target];
        if (kept.hasPath[target]) {
            installPaths[target]->setString(kept.paths[target].c_str());
            continue;
        }
        if (!installPaths[target]->getString())
            continue;
        String* fresh = creator->createAs<String>(id_String);
        if (!fresh) {
            installPaths[target]->setString("");
            continue;
        }
        fresh->addReference();
        installPaths[target]->remReference();
        installPaths[target] = fresh;
    }
}

// --- the dialog --------------------------------------------------------------------------------

intptr_t GUI_ToolboxInstallImp::windowProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return onInitDialog();
    case WM_COMMAND:
        return onCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDC_TABS && header->code == static_cast<UINT>(TCN_SELCHANGE))
            onTabChanged();
        return FALSE;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return reinterpret_cast<intptr_t>(pageBrushFor(
            item(IDC_TABS), reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)));
    case WM_ERASEBKGND:
        eraseDialog(getWindowHandle(), item(IDC_TABS), reinterpret_cast<HDC>(wParam));
        SetWindowLongPtrA(getWindowHandle(), DWLP_MSGRESULT, TRUE);
        return TRUE;
    case StopMessage:
        EndDialog(getWindowHandle(), IDCANCEL);
        return TRUE;
    case WM_DPICHANGED:
        // Windows scales the dialog, its fonts and its controls once this message has had its
        // default handling; the pictures are fitted to the new sizes after that.
        PostMessageA(getWindowHandle(), RefitMessage, LOWORD(wParam), 0);
        return FALSE;
    case RefitMessage:
        fitPictures(static_cast<int>(wParam));
        // The list's font changed with the DPI: its entries need other widths.
        fitOverviewColumns();
        return TRUE;
    case WM_DESTROY:
        stopWatching();
        deletePictures();
        if (banner) {
            DeleteObject(banner);
            banner = nullptr;
        }
        return FALSE;
    }
    return FALSE;
}

void GUI_ToolboxInstallImp::watchStopSignal() {
    HANDLE wait = nullptr;
    if (stopSignal && RegisterWaitForSingleObject(&wait, static_cast<HANDLE>(stopSignal), postStop,
                                                  getWindowHandle(), INFINITE,
                                                  WT_EXECUTEONLYONCE))
        stopWait = wait;
}

// Waits for a callback under way, so that nothing is posted to a window handle after it has
// gone (and perhaps been given to another window).
void GUI_ToolboxInstallImp::stopWatching() {
    if (stopWait) {
        UnregisterWaitEx(static_cast<HANDLE>(stopWait), INVALID_HANDLE_VALUE);
        stopWait = nullptr;
    }
}

// Without the application object the template is shown as it is: no tabs, page or pictures.
intptr_t GUI_ToolboxInstallImp::onInitDialog() {
    watchStopSignal();
    Core* core = Core::getCorePointer();
    auto* app = core ? static_cast<SystemApp*>(core->getSharedPointer(id_SystemApp)) : nullptr;
    if (!app)
        return TRUE;
    const char* title = getString(caption);
    if (title)
        SetWindowTextA(getWindowHandle(), title);
    chooseInstallOrUpdate(app);
    HINSTANCE instance = static_cast<HINSTANCE>(app->getApplicationHandle());
    pictureSource = instance;
    fitBanner();
    loadPictures(instance);
    setUpOverviewColumns();
    setUpImagesAndTabs(instance);
    currentPage = -1;
    switchToPage(0);
    return TRUE;
}

// An "Uninstall.info" in the toolbox folder means an earlier installation: the button reads
// "Update" and the agreement counts as accepted. Without a toolbox folder there is none; when
// the record's path cannot be put together the button stays as the template has it.
void GUI_ToolboxInstallImp::chooseInstallOrUpdate(SystemApp* app) {
    const char* toolbox = app->getToolboxPath();
    bool update = false;
    if (toolbox) {
        String* record = nullptr;
        bool made = QRX2::setString(creator, record, toolbox) == Success &&
                    appendString(creator, record, "Uninstall.info") == Success;
        Element* files = made ? creator->create(id_FileFunc) : nullptr;
        update = files && static_cast<FileFunc*>(files)->fileExists(getString(record)) == Success;
        creator->destroy(files);
        QRX2::setString(creator, record, nullptr);
        if (!made)
            return;
    }
    SetDlgItemTextA(getWindowHandle(), IDC_INSTALL, update ? "Update" : "Install");
    if (update) {
        EnableWindow(item(IDC_INSTALL), TRUE);
        CheckDlgButton(getWindowHandle(), IDC_ACCEPT, BST_CHECKED);
    }
}

// Each page picture is made at the size of the control that shows it, in pixels.
void GUI_ToolboxInstallImp::loadPictures(HINSTANCE instance) {
    SIZE size = clientSize(item(IDC_PAGE_PICTURE));
    for (int i = 0; i < 4; ++i)
        pagePictures[i] = loadPicture(instance, PictureBitmaps[i], size.cx, size.cy);
}

// The banner is the one picture control without an id of its own.
HWND GUI_ToolboxInstallImp::bannerControl() {
    for (HWND child = GetWindow(getWindowHandle(), GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char className[16] = {};
        GetClassNameA(child, className, sizeof className);
        if (lstrcmpiA(className, "Static") == 0 && GetDlgCtrlID(child) != IDC_PAGE_PICTURE &&
            (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP)
            return child;
    }
    return nullptr;
}

// The control loaded the template's banner itself and hands it over when it is replaced; a
// banner fitted before is handed back the same way.
void GUI_ToolboxInstallImp::fitBanner() {
    HWND control = bannerControl();
    SIZE size = clientSize(control);
    HBITMAP fitted = control ? loadPicture(pictureSource, IDB_BANNER, size.cx, size.cy) : nullptr;
    if (!fitted)
        return;
    auto previous = reinterpret_cast<HBITMAP>(SendMessageA(
        control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(fitted)));
    if (previous && previous != fitted)
        DeleteObject(previous);
    banner = fitted;
}

// After a change of screen: every picture again at its control's new size, and the icons at
// the new DPI. Without the pages (no application object) there is nothing to fit.
void GUI_ToolboxInstallImp::fitPictures(int dpi) {
    if (!pictureSource)
        return;
    fitBanner();
    HBITMAP before[4];
    std::copy(std::begin(pagePictures), std::end(pagePictures), before);
    loadPictures(pictureSource);
    if (isTargetPage(currentPage))
        SendMessageA(item(IDC_PAGE_PICTURE), STM_SETIMAGE, IMAGE_BITMAP,
                     reinterpret_cast<LPARAM>(pagePictures[Pages[currentPage].picture]));
    for (HBITMAP picture : before)
        if (picture)
            DeleteObject(picture);
    setUpImages(pictureSource, dpi);
}

void GUI_ToolboxInstallImp::deletePictures() {
    for (HBITMAP& picture : pagePictures)
        if (picture) {
            DeleteObject(picture);
            picture = nullptr;
        }
}

void GUI_ToolboxInstallImp::setUpOverviewColumns() {
    HWND list = item(IDC_OVERVIEW);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, ~0u, LVS_EX_FULLROWSELECT);
    for (int i = 0; i < OverviewColumnCount; ++i) {
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = OverviewColumns[i].width;
        column.pszText = const_cast<char*>(OverviewColumns[i].title);
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
}

// A column is as wide as its longest entry needs in the list's font at the current DPI, and
// never narrower than its first width.
void GUI_ToolboxInstallImp::fitOverviewColumns() {
    HWND list = item(IDC_OVERVIEW);
    for (int i = 0; i < OverviewColumnCount; ++i) {
        SendMessageA(list, LVM_SETCOLUMNWIDTH, i, LVSCW_AUTOSIZE);
        int fitted = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, i, 0));
        SendMessageA(list, LVM_SETCOLUMNWIDTH, i, std::max(fitted, OverviewColumns[i].width));
    }
}

void GUI_ToolboxInstallImp::setUpImagesAndTabs(HINSTANCE instance) {
    setUpImages(instance, windowDpi(getWindowHandle()));
    for (int page = 0; page < PageCount; ++page) {
        TCITEMA tab = {};
        tab.mask = TCIF_TEXT | TCIF_IMAGE;
        tab.pszText = const_cast<char*>(Pages[page].tab);
        tab.iImage = Pages[page].image;
        SendMessageA(item(IDC_TABS), TCM_INSERTITEMA, page, reinterpret_cast<LPARAM>(&tab));
    }
}

// One image list for the tabs and the overview rows: the host icon three times (one per host
// page), then the developer-kit icon, each drawn for the screen's DPI. Magenta is the icons'
// transparent colour; 24-bit colour keeps the blended edges inside the icons as drawn.
void GUI_ToolboxInstallImp::setUpImages(HINSTANCE instance, int dpi) {
    int size = MulDiv(IconSize, dpi, 96);
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 3, 1);
    if (!images)
        return;
    const int icons[] = {IDB_HOST_ICON, IDB_HOST_ICON, IDB_HOST_ICON, IDB_KIT_ICON};
    for (int icon : icons) {
        HBITMAP bitmap = loadPicture(instance, icon, size, size, true);
        ImageList_AddMasked(images, bitmap, IconTransparent);
        if (bitmap)
            DeleteObject(bitmap);
    }
    // The list view destroys the list it holds when it goes, but not one it held before.
    auto previous = reinterpret_cast<HIMAGELIST>(SendMessageA(
        item(IDC_OVERVIEW), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)));
    SendMessageA(item(IDC_TABS), TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    if (previous && previous != images)
        ImageList_Destroy(previous);
}

void GUI_ToolboxInstallImp::onTabChanged() {
    switchToPage(static_cast<int>(SendMessageA(item(IDC_TABS), TCM_GETCURSEL, 0, 0)));
}

// A page outside the table shows nothing; it is remembered all the same.
void GUI_ToolboxInstallImp::switchToPage(int page) {
    storePage(currentPage);
    if (page == 0)
        showOverview();
    else if (isTargetPage(page))
        showTargetPage(page);
    currentPage = page;
}

void GUI_ToolboxInstallImp::showOverview() {
    HWND list = item(IDC_OVERVIEW);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    int row = 0;
    for (int target : OverviewOrder) {
        if (!installSelected[target])
            continue;
        std::string name = std::string(" ") + TargetNames[target];
        LVITEMA entry = {};
        entry.mask = LVIF_TEXT | LVIF_IMAGE;
        entry.iItem = row;
        entry.pszText = const_cast<char*>(name.c_str());
        entry.iImage = target == SdkTarget ? SdkImage : HostImage;
        int index = static_cast<int>(
            SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&entry)));
        LVITEMA folder = {};
        folder.iSubItem = 1;
        folder.pszText = const_cast<char*>(getString(installPaths[target], ""));
        SendMessageA(list, LVM_SETITEMTEXTA, index, reinterpret_cast<LPARAM>(&folder));
        ++row;
    }
    fitOverviewColumns();
    show(list, true);
    show(item(IDC_OVERVIEW_TEXT), true);
    for (int id = IDC_ROW_CHECK; id <= IDC_PAGE_PICTURE; ++id)
        show(item(id), false);
    show(item(IDC_PAGE_HINT), false);
}

// The folder goes in before the tick: filling the field ticks the row, and the table decides.
void GUI_ToolboxInstallImp::showTargetPage(int page) {
    HWND dialog = getWindowHandle();
    const Page& p = Pages[page];
    SetDlgItemTextA(dialog, IDC_PAGE_HINT, p.hint);
    show(item(IDC_PAGE_HINT), true);
    for (int row = 0; row < RowCount; ++row) {
        int target = p.targets[row];
        for (int id : {rowCheck(row), rowEdit(row), rowBrowse(row)})
            show(item(id), target != 0);
        if (target == 0)
            continue;
        SetDlgItemTextA(dialog, rowEdit(row), getString(installPaths[target], ""));
        SetDlgItemTextA(dialog, rowCheck(row), TargetNames[target]);
        CheckDlgButton(dialog, rowCheck(row), installSelected[target] ? BST_CHECKED : BST_UNCHECKED);
    }
    show(item(IDC_OVERVIEW), false);
    show(item(IDC_OVERVIEW_TEXT), false);
    SendMessageA(item(IDC_PAGE_PICTURE), STM_SETIMAGE, IMAGE_BITMAP,
                 reinterpret_cast<LPARAM>(pagePictures[p.picture]));
    show(item(IDC_PAGE_PICTURE), true);
}

// A folder longer than the field's 259 characters is cut there.
void GUI_ToolboxInstallImp::storePage(int page) {
    if (!isTargetPage(page))
        return;
    HWND dialog = getWindowHandle();
    for (int row = 0; row < RowCount; ++row) {
        int target = Pages[page].targets[row];
        if (target == 0)
            continue;
        char folder[MAX_PATH] = {};
        GetDlgItemTextA(dialog, rowEdit(row), folder, MAX_PATH);
        setInstallPath(target, folder);
        setInstallSelected(target, IsDlgButtonChecked(dialog, rowCheck(row)) == BST_CHECKED);
    }
}

intptr_t GUI_ToolboxInstallImp::onCommand(int id, int code) {
    if (code == EN_CHANGE) {
        tickRowOf(id);
        return TRUE;
    }
    if (code != BN_CLICKED)
        return FALSE;
    switch (id) {
    case IDCANCEL:
        EndDialog(getWindowHandle(), IDCANCEL);
        return TRUE;
    case IDC_INSTALL:
        storePage(currentPage);
        if (!refuseFolder())
            EndDialog(getWindowHandle(), IDC_INSTALL);
        return TRUE;
    case IDC_ACCEPT:
        toggleAgreement();
        return FALSE;
    case IDC_VIEW_LICENSE:
        viewLicense();
        return FALSE;
    }
    for (int row = 0; row < RowCount; ++row)
        if (id == rowBrowse(row)) {
            browseForFolder(row);
            return TRUE;
        }
    return FALSE;
}

// Files written to a folder the removal record cannot keep (a network folder, one given with
// "." or "..") could never be removed again, so the first such folder of a ticked target is
// shown on its page with a message, and the dialog stays. An empty folder is left to the
// installation, which reports that target as failed.
bool GUI_ToolboxInstallImp::refuseFolder() {
    for (int target : OverviewOrder) {
        if (!installSelected[target])
            continue;
        // A copy: showing the page stores the page again, which replaces the text.
        const char* text = getString(installPaths[target]);
        const std::string folder = text ? text : "";
        if (folder.empty() || isRemovablePath(folder.c_str()))
            continue;
        showRowOf(target);
        const std::string message =
            "The folder\n\n" + folder + "\n\nchosen for " + TargetNames[target] +
            " cannot be used: what is installed there could not be removed again.\n\nPlease "
            "choose a local folder (on a drive such as C:\\) without \".\" or \"..\" in its path.";
        MessageBoxA(getWindowHandle(), message.c_str(), "Error", MB_OK | MB_ICONERROR);
        return true;
    }
    return false;
}

// Switches to the target's page, as a click on its tab does, and puts the caret in its folder.
// Without the pages (no application object) nothing changes.
void GUI_ToolboxInstallImp::showRowOf(int target) {
    if (currentPage < 0)
        return;
    for (int page = 1; page < PageCount; ++page)
        for (int row = 0; row < RowCount; ++row)
            if (Pages[page].targets[row] == target) {
                SendMessageA(item(IDC_TABS), TCM_SETCURSEL, page, 0);
                switchToPage(page);
                SetFocus(item(rowEdit(row)));
                return;
            }
}

// "Install" is enabled exactly while the agreement is accepted.
void GUI_ToolboxInstallImp::toggleAgreement() {
    bool accepted = IsDlgButtonChecked(getWindowHandle(), IDC_ACCEPT) == BST_CHECKED;
    CheckDlgButton(getWindowHandle(), IDC_ACCEPT, accepted ? BST_UNCHECKED : BST_CHECKED);
    EnableWindow(item(IDC_INSTALL), !accepted);
}

void GUI_ToolboxInstallImp::viewLicense() {
    Element* page = creator->create(id_GUI_LicenseDisplay);
    auto* license = getElementInterface<GUI_LicenseDisplay>(page, interface_GUI_LicenseDisplay);
    if (license)
        license->displayLicense();
    creator->destroy(page);
}

// Typing a folder chooses the row's target.
void GUI_ToolboxInstallImp::tickRowOf(int editId) {
    for (int row = 0; row < RowCount; ++row)
        if (editId == rowEdit(row) &&
            IsDlgButtonChecked(getWindowHandle(), rowCheck(row)) != BST_CHECKED)
            CheckDlgButton(getWindowHandle(), rowCheck(row), BST_CHECKED);
}

void GUI_ToolboxInstallImp::browseForFolder(int row) {
    const ShellApi* api = shell();
    if (!api)
        return;
    char displayName[MAX_PATH] = {};
    BROWSEINFOA browse = {};
    browse.hwndOwner = getWindowHandle();
    browse.pszDisplayName = displayName;
    browse.lpszTitle = "Locate folder";
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = api->browseForFolder(&browse);
    if (!chosen)
        return;
    char folder[MAX_PATH] = {};
    if (api->getPathFromIDList(chosen, folder)) {
        CheckDlgButton(getWindowHandle(), rowCheck(row), BST_CHECKED);
        SetDlgItemTextA(getWindowHandle(), rowEdit(row), folder);
    }
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(api->getMalloc(&allocator))) {
        allocator->Free(chosen);
        allocator->Release();
    }
}

} // namespace QRX2
