#include "qrx2_fault_plan.h"

#include <map>
#include <string>

// Compiled into the test build alone; what the variables mean is in qrx2_fault_plan.h.

namespace QRX2 {
namespace os {
namespace faults {

namespace {

const char* const OperationNames[] = {
    "create", "open-write", "write", "flush", "truncate", "rename", "replace", "delete",
    "set-attributes", "mkdir", "rmdir", "delete-at-restart", "reg-create", "reg-set",
    "reg-delete"};
static_assert(sizeof OperationNames / sizeof OperationNames[0] == RegDelete + 1,
              "one name for each operation");

// The exit code of a process the plan ended, the same as a test's end after a log line.
const UINT KilledCode = 99;

enum Kind { k_None, k_Fail, k_Kill };

std::string environment(const char* name) {
    char text[1024];
    const DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
    return length > 0 && length < sizeof text ? std::string(text, length) : std::string();
}

// The plan of this process, read from its environment when the first operation comes. Made
// once and never taken down: a clean-up at exit may still change files.
struct Plan {
    CRITICAL_SECTION lock;
    unsigned long long count = 0;
    unsigned long long faultAt = 0;
    Kind kind = k_None;
    DWORD error = 0;
    HANDLE log = INVALID_HANDLE_VALUE;
    // The open files and registry keys of the layer, by handle: what their operations name.
    std::map<void*, std::string> names;

    Plan() {
        InitializeCriticalSection(&lock);
        read(environment("QRX2_TEST_FAULT"));
        const std::string path = environment("QRX2_TEST_FAULT_LOG");
        // Appending only: every process of a run adds to the same file, each line at its end.
        if (!path.empty())
            log = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // "<N>:<kind>", N a decimal number from 1.
    void read(const std::string& text) {
        const size_t colon = text.find(':');
        if (colon == 0 || colon == std::string::npos || colon > 18)
            return;
        unsigned long long n = 0;
        for (size_t i = 0; i < colon; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return;
            n = n * 10 + static_cast<unsigned>(text[i] - '0');
        }
        const struct {
            const char* name;
            Kind kind;
            DWORD error;
        } kinds[] = {{"full", k_Fail, ERROR_DISK_FULL},
                     {"denied", k_Fail, ERROR_ACCESS_DENIED},
                     {"shared", k_Fail, ERROR_SHARING_VIOLATION},
                     {"kill", k_Kill, 0}};
        for (const auto& known : kinds)
            if (n > 0 && text.compare(colon + 1, std::string::npos, known.name) == 0) {
                faultAt = n;
                kind = known.kind;
                error = known.error;
            }
    }
};

Plan& plan() {
    static Plan* const made = new Plan();
    return *made;
}

thread_local int notCounted = 0;

const char* rootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE)
        return "HKLM";
    if (root == HKEY_CURRENT_USER)
        return "HKCU";
    if (root == HKEY_CLASSES_ROOT)
        return "HKCR";
    if (root == HKEY_USERS)
        return "HKU";
    if (root == HKEY_CURRENT_CONFIG)
        return "HKCC";
    return "?";
}

// What the layer's open files and keys name; "?" for a handle it did not open.
std::string nameOf(void* handle) {
    Plan& p = plan();
    EnterCriticalSection(&p.lock);
    const auto known = p.names.find(handle);
    const std::string name = known != p.names.end() ? known->second : std::string("?");
    LeaveCriticalSection(&p.lock);
    return name;
}

// Names a handle, or forgets it without a name.
void setName(void* handle, const std::string* name) {
    const DWORD lastError = GetLastError();
    Plan& p = plan();
    EnterCriticalSection(&p.lock);
    if (name)
        p.names[handle] = *name;
    else
        p.names.erase(handle);
    LeaveCriticalSection(&p.lock);
    SetLastError(lastError);
}

// The one place that counts: the line first, then the fault. `path` makes the line's path, only
// when there is a fault log to write it to.
template <typename Path>
bool count(Operation operation, const Path& path) {
    if (notCounted > 0)
        return true;
    const DWORD lastError = GetLastError();
    Plan& p = plan();
    EnterCriticalSection(&p.lock);
    const unsigned long long n = ++p.count;
    const bool hit = p.kind != k_None && n == p.faultAt;
    if (hit && p.kind == k_Kill)
        TerminateProcess(GetCurrentProcess(), KilledCode);
    if (p.log != INVALID_HANDLE_VALUE) {
        const std::string line =
            std::to_string(n) + " " + OperationNames[operation] + " " + path() + "\n";
        DWORD written = 0;
        WriteFile(p.log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    LeaveCriticalSection(&p.lock);
    SetLastError(hit ? p.error : lastError);
    return !hit;
}

std::string keyPath(HKEY root, const char* path) {
    return std::string(rootName(root)) + "\\" + (path ? path : "");
}

} // namespace

bool proceed(Operation operation, const char* path) {
    return count(operation, [path] { return std::string(path ? path : ""); });
}

bool proceed(Operation operation, HANDLE file) {
    return count(operation, [file] { return nameOf(file); });
}

bool proceed(Operation operation, HKEY root, const char* path) {
    return count(operation, [root, path] { return keyPath(root, path); });
}

bool proceedValue(HKEY key, const char* valueName) {
    return count(RegSet, [key, valueName] {
        return nameOf(key) + "\\" + (valueName ? valueName : "");
    });
}

void opened(HANDLE file, const char* path) {
    if (notCounted > 0 || !path || !file || file == INVALID_HANDLE_VALUE)
        return;
    const std::string name = path;
    setName(file, &name);
}

void keyOpened(HKEY key, HKEY root, const char* path) {
    if (!key)
        return;
    const std::string name = keyPath(root, path);
    setName(key, &name);
}

void closed(void* handle) { setName(handle, nullptr); }

NotCounted::NotCounted() { ++notCounted; }

NotCounted::~NotCounted() { --notCounted; }

} // namespace faults
} // namespace os
} // namespace QRX2
