#ifndef QRX2_FAULT_POINTS_H
#define QRX2_FAULT_POINTS_H

// The fault points of the OS layer's calls that change the machine. In the test build each
// counts its call and may make it fail (qrx2_fault_plan.h); `failed` is then the statement that
// ends the call as a failure, its last error already set. In the shipped programs they are not
// there at all. _IF counts the call only when the condition holds.

#ifdef QRX2_TEST_BUILD

#include "qrx2_fault_plan.h"

#define QRX2_FAULT_POINT(operation, subject, failed)                                           \
    do {                                                                                       \
        if (!::QRX2::os::faults::proceed(::QRX2::os::faults::operation, subject)) {            \
            failed;                                                                            \
        }                                                                                      \
    } while (0)
#define QRX2_FAULT_POINT_IF(condition, operation, subject, failed)                             \
    do {                                                                                       \
        if ((condition) &&                                                                     \
            !::QRX2::os::faults::proceed(::QRX2::os::faults::operation, subject)) {            \
            failed;                                                                            \
        }                                                                                      \
    } while (0)
// A registry key below a root, and a value of an open key.
#define QRX2_FAULT_POINT_KEY(operation, root, path, failed)                                    \
    do {                                                                                       \
        if (!::QRX2::os::faults::proceed(::QRX2::os::faults::operation, root, path)) {         \
            failed;                                                                            \
        }                                                                                      \
    } while (0)
#define QRX2_FAULT_POINT_VALUE(key, name, failed)                                              \
    do {                                                                                       \
        if (!::QRX2::os::faults::proceedValue(key, name)) {                                    \
            failed;                                                                            \
        }                                                                                      \
    } while (0)
// A file or key the layer has opened, and its end: operations on the handle are named by the
// path it was opened with.
#define QRX2_FAULT_OPENED(file, path) ::QRX2::os::faults::opened(file, path)
#define QRX2_FAULT_KEY_OPENED(key, root, path) ::QRX2::os::faults::keyOpened(key, root, path)
#define QRX2_FAULT_CLOSED(handle) ::QRX2::os::faults::closed(handle)

#else

#define QRX2_FAULT_POINT(operation, subject, failed) do {} while (0)
#define QRX2_FAULT_POINT_IF(condition, operation, subject, failed) do {} while (0)
#define QRX2_FAULT_POINT_KEY(operation, root, path, failed) do {} while (0)
#define QRX2_FAULT_POINT_VALUE(key, name, failed) do {} while (0)
#define QRX2_FAULT_OPENED(file, path) do {} while (0)
#define QRX2_FAULT_KEY_OPENED(key, root, path) do {} while (0)
#define QRX2_FAULT_CLOSED(handle) do {} while (0)

#endif

#endif
