#ifndef QRX2_FAULT_PLAN_H
#define QRX2_FAULT_PLAN_H

// The fault plan of the test build (QRX2_TEST_BUILD): every change a program makes to the
// machine passes one of the fault points below, which counts it and may make it fail or end the
// process there. The shipped programs have none of it.
//
//   QRX2_TEST_FAULT=<N>:<kind>   The N-th (from 1) counted operation of the process does not
//       happen. full, denied, shared: it fails with ERROR_DISK_FULL, ERROR_ACCESS_DENIED or
//       ERROR_SHARING_VIOLATION as its last error (a registry call answers the code), having
//       changed nothing (a write writes nothing and reports 0 bytes done); everything before
//       and after it runs as usual. kill: the process ends there with
//       TerminateProcess(GetCurrentProcess(), 99), before the operation and before its line in
//       the fault log. A value of another form is no plan: nothing fails.
//   QRX2_TEST_FAULT_LOG=<file>   Each counted operation first adds the line "<N> <op> <path>\n"
//       to the file, which is opened when the first one comes, for appending, and never emptied.
//       Each line is handed to the system before the operation goes on, so that a process that
//       is killed leaves every line up to its end.
//
// The count is the process's own: it starts at 0 in every process, and both variables reach
// child processes as the environment does, so a plan applies to each process of a run alike:
// - Install.exe: one process. After an update check that found a newer setup, that setup, run
//   from this one's private temporary folder while this one waits, is a process of its own
//   (this one's count goes on when it has ended: the clean-up of its temporary folder).
// - Uninstall.exe, as "Apps & features" or the QuietUninstallString starts it: the first
//   process repairs what an interrupted run left, makes its private temporary folder, copies
//   itself there (create), starts the copy and waits for it, and removes its temporary files as
//   it ends; the copy ("-copy") is a process of its own and does the removal: files, record,
//   the entry in "Apps & features", its own deletion at the next restart.
//
// <op> is one of: create, open-write, write, flush, truncate, rename, replace, delete,
// set-attributes, mkdir, rmdir, delete-at-restart, reg-create, reg-set, reg-delete. <path> is the
// path as the program gave it (the source of a rename or replace); for write, flush and truncate
// that of the handle's open; for the registry the key as it was opened or created, "HKLM\...",
// "HKCU\..." (the view is not named), and for reg-set then "\" and the value's name.

#ifndef QRX2_TEST_BUILD
#error "the fault plan belongs to the test build only"
#endif

#include <windows.h>

namespace QRX2 {
namespace os {
namespace faults {

enum Operation {
    Create,
    OpenWrite,
    Write,
    Flush,
    Truncate,
    Rename,
    Replace,
    Delete,
    SetAttributes,
    Mkdir,
    Rmdir,
    DeleteAtRestart,
    RegCreate,
    RegSet,
    RegDelete
};

// Counts an operation on a path: true when it is to go on; false, with the last error set, when
// the plan makes it fail. Does not return when the plan kills the process here.
bool proceed(Operation operation, const char* path);
// The same for an operation on an open file, named by the path it was opened with.
bool proceed(Operation operation, HANDLE file);
// The same for a registry key below a root; a value of the key when valueName is given.
bool proceed(Operation operation, HKEY root, const char* path);
bool proceedValue(HKEY key, const char* valueName);

// A file or registry key the OS layer has opened (nothing for an invalid handle or a null key,
// as a failed open answers), and its end, so that the operations on it can be named by the path
// it was opened with.
void opened(HANDLE file, const char* path);
void keyOpened(HKEY key, HKEY root, const char* path);
void closed(void* handle);

// While one of these lives, nothing this thread does is counted: for the setup log's own file.
class NotCounted {
public:
    NotCounted();
    ~NotCounted();
    NotCounted(const NotCounted&) = delete;
    NotCounted& operator=(const NotCounted&) = delete;
};

} // namespace faults
} // namespace os
} // namespace QRX2

#endif
