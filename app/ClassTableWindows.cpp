// The id-to-class table of the Windows programs: the portable classes and those that reach the
// registry, the shell, the network and the screen.

#include "ClassTableEntry.h"
#include "DownloadItemImp.h"
#include "FileDownloaderImp.h"
#include "GUI_LicenseDisplayImp.h"
#include "GUI_ToolboxInstallImp.h"
#include "InetFileImp.h"
#include "PortableClassHeaders.h"
#include "SystemConfImp.h"
#include "ToolboxInstallImp.h"

namespace QRX2 {

namespace {

const ClassEntry classTable[] = {
#include "PortableClasses.inc"
    {id_SystemConf, makeElement<SystemConfImp>},
    {id_ToolboxInstall, makeElement<ToolboxInstallImp>},
    {id_InetFile, makeElement<InetFileImp>},
    {id_FileDownloader, makeElement<FileDownloaderImp>},
    {id_DownloadItem, makeElement<DownloadItemImp>},
    {id_GUI_ToolboxInstall, makeElement<GUI_ToolboxInstallImp>},
    {id_GUI_LicenseDisplay, makeElement<GUI_LicenseDisplayImp>},
};

} // namespace

Element* constructElement(ElementID id, Core* core) {
    return constructFromTable(classTable, id, core);
}

} // namespace QRX2
