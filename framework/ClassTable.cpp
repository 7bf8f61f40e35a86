// The one id-to-class table of a program. It is an explicit list on purpose: classes that
// registered themselves from static initialisers would be dropped silently by the static
// libraries they live in. Native programs get the portable classes only.

#include <new>

#include "ArchiveEntryImp.h"
#include "ArchiveImp.h"
#include "BinaryStreamImp.h"
#include "BufferImp.h"
#include "CompressDeviceImp.h"
#include "CompressStreamImp.h"
#include "CoreImp.h"
#include "ElementContainerImp.h"
#include "ElementIteratorImp.h"
#include "FileFuncImp.h"
#include "FilePathImp.h"
#include "FileSystemIteratorImp.h"
#include "ListImp.h"
#include "MemoryProfileImp.h"
#include "MemoryStreamImp.h"
#include "StaticElementArrayImp.h"
#include "PropertyImp.h"
#include "PropertyReaderImp.h"
#include "PropertySetImp.h"
#include "SAXXMLReaderImp.h"
#include "StringImp.h"
#include "StringUtilImp.h"
#include "SystemTimeImp.h"
#include "UninstallerImp.h"
#ifdef _WIN32
#include "GUI_LicenseDisplayImp.h"
#include "GUI_ToolboxInstallImp.h"
#include "SystemConfImp.h"
#include "ToolboxInstallImp.h"
#endif

namespace QRX2 {

namespace {

// Wraps a constructor in a plain function, so that the table can hold its address. When memory
// runs out the nothrow new answers null without running the constructor. The new element is not
// ready for use yet: CoreImp::finishCreate still has to set its type and call init.
template <class T>
Element* make(Core* core) {
    return new (std::nothrow) T(core);
}

struct ClassEntry {
    ElementID id;
    Element* (*construct)(Core*);
};

// The first row with a matching id wins, so a second row for the same id would never be reached.
// Two ids may share a class, as id_Void and id_SystemTime do. A class without a row cannot be made
// through CoreImp::create; outside Windows that includes the four rows under _WIN32.
const ClassEntry classTable[] = {
    {id_Void, make<SystemTimeImp>},
    {id_String, make<StringImp>},
    {id_ElementContainer, make<ElementContainerImp>},
    {id_StaticSizeElementIterator, make<StaticSizeElementIteratorImp>},
    {id_DynamicSizeElementIterator, make<DynamicSizeElementIteratorImp>},
    {id_StaticElementArray, make<StaticElementArrayImp>},
    {id_List, make<ListImp>},
    {id_ListEntry, make<ListEntryImp>},
    {id_FilePath, make<FilePathImp>},
    {id_FileFunc, make<FileFuncImp>},
    {id_FileSystemIterator, make<FileSystemIteratorImp>},
    {id_BinaryStream, make<BinaryStreamImp>},
    {id_Archive, make<ArchiveImp>},
    {id_ArchiveEntry, make<ArchiveEntryImp>},
    {id_CompressDevice, make<CompressDeviceImp>},
    {id_CompressStream, make<CompressStreamImp>},
    {id_MemoryStream, make<MemoryStreamImp>},
    {id_SystemTime, make<SystemTimeImp>},
    {id_StringUtil, make<StringUtilImp>},
#ifdef _WIN32
    {id_SystemConf, make<SystemConfImp>},
    {id_ToolboxInstall, make<ToolboxInstallImp>},
    {id_GUI_ToolboxInstall, make<GUI_ToolboxInstallImp>},
    {id_GUI_LicenseDisplay, make<GUI_LicenseDisplayImp>},
#endif
    {id_Buffer, make<BufferImp>},
    {id_Uninstaller, make<UninstallerImp>},
    {id_SAXXMLReader, make<SAXXMLReaderImp>},
    {id_PropertyReader, make<PropertyReaderImp>},
    {id_Property, make<PropertyImp>},
    {id_PropertySet, make<PropertySetImp>},
    {id_MemoryProfile, make<MemoryProfileImp>},
};

} // namespace

// Searches the rows in order and passes core on to the constructor. Null means either that no row
// has the id or that memory ran out; CoreImp::create answers null for both, so its callers cannot
// tell them apart.
Element* constructElement(ElementID id, Core* core) {
    for (const ClassEntry& entry : classTable)
        if (entry.id == id)
            return entry.construct(core);
    return nullptr;
}

} // namespace QRX2
