/*
 * Defines the result codes that the framework's operations share, so that a failure can be handed
 * up through several layers with its cause intact.
 */
#ifndef QRX2_TRESULT_H
#define QRX2_TRESULT_H

namespace QRX2 {

// 0 is success, everything else a failure. The values travel between modules: keep them.
enum TResult {
    // Being 0, it converts to false: a plain `if (result)` is entered on failure, not on success.
    Success = 0,
    Failed = 1,
    OutOfMemory = 2,
    GenerateCOMEvent = 3,
    ConnectAFailed = 4,
    ConnectBFailed = 5,
    ConnectCFailed = 6,
    ConnectDFailed = 7,
    SkipCrunch = 8,
    NotAllowedToLoadQRX = 9,
    PipeCreateFailed = 10,
    PipeWriteFailed = 11,
    PipeReadFailed = 12,
    FileExists = 13,
    FileInvalid = 14,
    FileNotFound = 15,
    DiscFull = 16,
    FileGeneralError = 17,
    OpenInProgress = 18,
    // Nonzero as well, so a test against Success takes it for a failure.
    NeutralState = 19,
    IgnoredObjectFrame = 20,
    NoCameraInScene = 21,
    UnsupportedTexture = 22,
    UnsupportedObject = 23,
    UserAbort = 24,
    FilePathNotWritable = 25,
    // 26 reserved
    AccessDenied = 27,
    NoSceneGraphClass = 28,
    NoSystemApp = 29,
    NotPlugableModule = 30,
    AlreadyAdded = 31,
    QRX2DLLMissing = 32,
    MAX_CameraExporterFailed = 500,
    MAX_LightExporterFailed = 501,
    MAX_MaterialExporterFailed = 502,
    MAX_MathExporterFailed = 503,
    MAX_MeshExporterFailed = 504,
    MAX_NodeExporterFailed = 505,
    MAX_TextureExporterFailed = 506,
    MAX_ViewportExporterFailed = 507,
    // Needs more than one byte: 1000 cut to 8 bits would read as 232.
    PlanEdit_GetNameFailed = 1000,
    PlanEdit_GetBPPathFailed = 1001,
    PlanEdit_QRXFileCopyFailed = 1002
};

} // namespace QRX2

#endif
