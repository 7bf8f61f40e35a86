#include "SystemConfImp.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "QRX2_StringUtil.h"
#include "qrx2_os_windows.h"

namespace QRX2 {

namespace {

// The setup was a 32-bit program and its registry layout follows from that: the 64-bit build
// asks for the 32-bit view explicitly wherever the 32-bit program simply used its default.
#ifdef _WIN64
const REGSAM DEFAULT_VIEW = KEY_WOW64_32KEY;
#else
const REGSAM DEFAULT_VIEW = 0;
#endif

HKEY rootKey(int hive) {
    switch (hive) {
    case hive_ClassesRoot: return HKEY_CLASSES_ROOT;
    case hive_CurrentUser: return HKEY_CURRENT_USER;
    case hive_LocalMachine: return HKEY_LOCAL_MACHINE;
    case hive_Users: return HKEY_USERS;
    case hive_PerformanceData: return HKEY_PERFORMANCE_DATA;
    case hive_CurrentConfig: return HKEY_CURRENT_CONFIG;
    case hive_DynData: return HKEY_DYN_DATA;
    default: return HKEY_CURRENT_USER;
    }
}

// The one place where registry answers become result codes.
TResult mapResult(LONG error) {
    switch (error) {
    case ERROR_SUCCESS: return Success;
    case ERROR_FILE_NOT_FOUND: return FileNotFound;
    case ERROR_ACCESS_DENIED: return AccessDenied;
    default: return Failed;
    }
}

// Reading a value only tells denial apart from every other failure.
TResult readFailure(LONG error) { return error == ERROR_ACCESS_DENIED ? AccessDenied : Failed; }

// Finds the first REG_SZ value whose name equals `pattern` loosely (case, blanks and double
// quotes ignored) and copies its text into `out`. Success, AccessDenied, or Failed when no
// value matched or the key could not be listed.
TResult readMatchingValue(HKEY key, const char* pattern, String* out) {
    DWORD valueCount = 0, longestName = 0, longestData = 0;
    LONG error = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &valueCount, &longestName, &longestData, nullptr, nullptr);
    if (error == ERROR_ACCESS_DENIED)
        return AccessDenied;
    if (error != ERROR_SUCCESS || valueCount == 0)
        return Failed;

    Core* core = Core::getCorePointer();
    StringUtil* util = core ? core->createAs<StringUtil>(id_StringUtil) : nullptr;
    // One more data byte than the longest value, so that text stored without its terminator
    // still ends in one.
    char* name = static_cast<char*>(std::malloc(longestName + 1));
    char* data = static_cast<char*>(std::malloc(longestData + 1));
    TResult result = Failed;
    if (util && name && data) {
        for (DWORD index = 0; index < valueCount; ++index) {
            DWORD nameSize = longestName + 1;
            DWORD dataSize = longestData;
            DWORD type = 0;
            if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                              reinterpret_cast<BYTE*>(data), &dataSize) != ERROR_SUCCESS)
                continue;
            if (type != REG_SZ || util->compareLoose(name, pattern) != 0)
                continue;
            data[dataSize] = '\0';
            out->setString(data);
            result = Success;
            break;
        }
    }
    std::free(name);
    std::free(data);
    if (util)
        core->destroyAs(util);
    return result;
}

// Reads the value of exactly this name; only non-empty REG_SZ text counts.
TResult readNamedValue(HKEY key, const char* valueName, String* out) {
    DWORD type = 0, size = 0;
    LONG error = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    if (error != ERROR_SUCCESS)
        return readFailure(error);
    if (type != REG_SZ || size <= 1)
        return Failed;

    char* data = static_cast<char*>(std::malloc(size + 1));
    if (!data)
        return Failed;
    error = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    TResult result = readFailure(error);
    if (error == ERROR_SUCCESS) {
        if (type == REG_SZ) {
            data[size] = '\0';
            out->setString(data);
            result = Success;
        } else {
            result = Failed;
        }
    }
    std::free(data);
    return result;
}

} // namespace

TResult SystemConfImp::exit() {
    close();
    if (keyPath)
        keyPath->remReference();
    keyPath = nullptr;
    return ElementImp::exit();
}

int SystemConfImp::isOpen() { return key ? 1 : 0; }

void* SystemConfImp::getInterface(InterfaceID id) {
    return id == interface_RegistryKey ? static_cast<RegistryKey*>(this) : nullptr;
}

int SystemConfImp::close() {
    if (!key)
        return 0;
    HKEY open = static_cast<HKEY>(key);
    key = nullptr;
    return os::regCloseKey(open) == ERROR_SUCCESS ? 0 : 1;
}

TResult SystemConfImp::setKeyPath(const char* path) {
    QRX2::setString(Core::getCorePointer(), keyPath, path);
    return Success;
}

TResult SystemConfImp::openKey(int hive, bool forRead, bool use64BitView) {
    close();
    const char* path = getString(keyPath);
    if (!path)
        return Failed;
    REGSAM access = (forRead ? KEY_READ : KEY_WRITE) | (use64BitView ? KEY_WOW64_64KEY : DEFAULT_VIEW);
    HKEY opened = nullptr;
    LONG error = os::regOpenKey(rootKey(hive), path, access, &opened);
    if (error == ERROR_SUCCESS)
        key = opened;
    return mapResult(error);
}

TResult SystemConfImp::createKey(int hive, bool use64BitView) {
    close();
    const char* path = getString(keyPath);
    if (!path)
        return Failed;
    HKEY created = nullptr;
    LONG error = os::regCreateKey(rootKey(hive), path,
                                  KEY_WRITE | (use64BitView ? KEY_WOW64_64KEY : DEFAULT_VIEW),
                                  &created);
    if (error == ERROR_SUCCESS)
        key = created;
    return mapResult(error);
}

TResult SystemConfImp::readString(const char* valueName, String** out) {
    if (!out)
        return Failed;
    if (!*out) {
        Core* core = Core::getCorePointer();
        *out = core ? core->createAs<String>(id_String) : nullptr;
        if (!*out)
            return Failed;
    }
    HKEY open = static_cast<HKEY>(key);
    if (valueName && valueName[0] == '^') {
        TResult result = readMatchingValue(open, valueName + 1, *out);
        if (result != Failed)
            return result;
    }
    return readNamedValue(open, valueName, *out);
}

TResult SystemConfImp::writeString(const char* valueName, String* value) {
    if (!value)
        return Failed;
    const char* text = value->getString();
    if (!text)
        text = "";
    LONG error = os::regSetValue(static_cast<HKEY>(key), valueName, REG_SZ, text,
                                 static_cast<DWORD>(std::strlen(text) + 1));
    return mapResult(error);
}

} // namespace QRX2
