/*
 * Numbers the secondary interfaces that an element can be asked for through getInterface. Modules
 * have to agree on these numbers, so each one is written out; renumbering would make separately
 * built modules ask for different interfaces under the same id.
 */
#ifndef QRX2_INTERFACEID_H
#define QRX2_INTERFACEID_H

namespace QRX2 {

// Secondary interface ids, fixed across all modules of the product.
enum InterfaceID {
    interface_Void = 0,
    interface_Animatable = 1,
    interface_Name = 2,
    interface_Array = 3,
    interface_Collision = 4,
    // 5 reserved
    interface_Crunch = 6,
    interface_IteratorCtrl = 7,
    interface_Iterator = 8,
    interface_FileStream = 9,
    interface_AudioSound = 10,
    interface_DS_Buffer = 11,
    // The id must match the type the caller casts to, because the answer is a void*:
    // getElementInterface<Stream>(element, interface_Stream) passes 12 and casts the result to
    // Stream* with no check by the compiler.
    interface_Stream = 12,
    interface_IO = 13,
    interface_MeshSphere = 14,
    interface_GUI_LicenseDisplay = 15,
    interface_GUI_ToolboxInstall = 16,
    // 17 reserved
    interface_BitmapDX7 = 18,
    interface_BitmapCopy = 19,
    interface_LightStruct = 20,
    interface_MaterialStruct = 21,
    interface_Geometri = 22,
    interface_Win32Window = 23,
    interface_InputEvents = 24,
    interface_IntegerDate = 25,
    interface_IntegerDayTime = 26,
    // 27 reserved
    interface_CategoryNameIdentifier = 28,
    interface_EventSource = 29,
    interface_EventSink = 30,
    interface_PlugableModule = 31,
    interface_Paintable = 32,
    interface_AppFactory = 33,
    interface_AppRunner = 34,
    interface_Variables = 35,
    interface_ResourceIO = 36,
    interface_LevelOfDetail = 37,
    interface_DownloadPaths = 38,
    interface_DownloadItemLoad = 39,
    interface_Host = 40,
    interface_RefreshCache = 41,
    interface_ClassVersion = 42,
    interface_FrameUpdate = 43,
    interface_InstallRun = 44,
    interface_RecordLists = 45,
    interface_RemovalReport = 46,
    interface_RegistryKey = 47,
    // Highest id so far; a new one takes 49, not a reserved gap.
    interface_GUI_CloseSignal = 48
};

} // namespace QRX2

#endif
