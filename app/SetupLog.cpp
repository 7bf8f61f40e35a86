#include "SetupLog.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qrx2_os.h"

#ifdef QRX2_TEST_BUILD
#include "TestSeams.h"
#include "qrx2_fault_plan.h"
#endif

namespace QRX2 {

SetupLog::~SetupLog() { close(); }

bool SetupLog::open(const char* path, bool append) {
    if (file || !path || !*path)
        return false;
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        if (length >= MAX_PATH)
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // Opened once, for the whole run, and never through a link: the folder may be one that
    // other users can change, and this process may run as administrator. Nor is an existing
    // file written that has a second name (a hard link): that name may be someone else's file.
    // Readers may look at the log while the run goes on; nobody else may write to it.
    os::refuseLinks(true);
#ifdef QRX2_TEST_BUILD
    // The log's own file is no change of the run's: the fault plan leaves it alone.
    os::faults::NotCounted logFile;
#endif
    os::FileHandle opened = os::fileOpen(full, os::fa_Write, os::fh_Sequential);
    const DWORD error = GetLastError();
    os::refuseLinks(false);
    if (!opened) {
        SetLastError(error);
        return false;
    }
    const bool placed = append ? os::fileSeek(opened, 0, os::so_End, nullptr)
                               : os::fileTruncate(opened);
    if (!placed) {
        const DWORD reason = GetLastError();
        os::fileClose(opened);
        SetLastError(reason);
        return false;
    }
    file = opened;
    return true;
}

bool SetupLog::adopt(void* handle) {
    if (file || !handle || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK)
        return false;
    file = handle;
    return SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER ||
           GetLastError() == NO_ERROR;
}

void* SetupLog::inheritableCopy() const {
    HANDLE copy = nullptr;
    if (!file || !DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, TRUE,
                                  DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

namespace {

const char* const HandleWordStart = "-loghandle=";

} // namespace

std::string SetupLog::handleWord(void* handle) {
    return HandleWordStart +
           std::to_string(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
}

void* SetupLog::handleInWord(const std::string& word) {
    const std::string start = HandleWordStart;
    if (word.compare(0, start.size(), start) != 0 || word.size() == start.size() ||
        word.find_first_not_of("0123456789", start.size()) != std::string::npos)
        return nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(word.c_str() + start.size(), nullptr, 10);
    if (errno == ERANGE || value > UINTPTR_MAX)
        return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

void SetupLog::close() {
    // The os layer holds the log's folders while it is open; an adopted handle is a file alone.
    if (file)
        os::fileClose(file);
    file = nullptr;
}

bool SetupLog::isOpen() const { return file != nullptr; }

void SetupLog::line(const std::string& text) {
    if (!file)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    std::string whole = stamp;
    for (char c : text)
        whole += c == '\r' || c == '\n' ? ' ' : c;
    whole += "\r\n";
    // No buffer of our own: the line is in the system's hands before the next step starts.
    DWORD written = 0;
    std::lock_guard<std::mutex> lock(writing);
    WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
#ifdef QRX2_TEST_BUILD
    testSeams::logLineWritten(text);
#endif
}

std::string SetupLog::errorText(unsigned long error) {
    // Windows' own text for this code speaks of the object manager.
    if (error == os::LinkRefusedError)
        return "error " + std::to_string(error) +
               ": the path leads through a junction or symbolic link, or to a file that has a "
               "second name (a hard link), and neither is followed";
    char* buffer = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length && buffer ? std::string(buffer, length) : std::string();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '.'))
        text.pop_back();
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    char code[32];
    std::snprintf(code, sizeof code, "error %lu", error);
    return text.empty() ? std::string(code) : std::string(code) + ": " + text;
}

void SetupLog::previousRemoved(int files) {
    line("previous installation moved aside: " + std::to_string(files) +
         " files (deleted when the run has succeeded, put back for a target that fails)");
}

void SetupLog::journalNote(const char* text) { line(text ? text : ""); }

void SetupLog::previousLeft(const char* path, unsigned long error) {
    line(std::string("FAILED to remove ") + (path ? path : "") + " of the previous installation: " +
         (error ? errorText(error) : std::string("in use or out of reach")));
}

void SetupLog::fileWritten(const char* path, unsigned long long size) {
    line(std::string("written ") + (path ? path : "") + " (" + std::to_string(size) + " bytes)");
}

void SetupLog::fileFailed(const char* path, unsigned long error) {
    line(std::string("FAILED to write ") + (path ? path : "") + ": " +
         (error ? errorText(error) : std::string("the file could not be written whole")));
}

} // namespace QRX2
