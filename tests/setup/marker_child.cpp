// Stands in for a downloaded setup: leaves its command line in "marker.txt" in its current
// folder, so that a test sees what it was started with and where. When the environment names
// QRX2_MARKER_PATH, it also leaves its command line and current folder there, for tests whose
// folder is gone by the time they look. Handed a log's handle, it adds a line to that log, as a
// setup that takes a run over does. It ends with the code QRX2_MARKER_EXIT names (0 without).

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool writeTo(HANDLE file, const char* text) {
    DWORD written = 0;
    return WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr) &&
           written == std::strlen(text);
}

bool writeText(const char* path, const char* text) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    writeTo(file, text);
    CloseHandle(file);
    return true;
}

std::string environment(const char* name) {
    char value[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// The log handle a setup that hands its run over passes on ("-loghandle=N"), or null.
HANDLE logHandleOf(const char* commandLine) {
    const char* word = std::strstr(commandLine, " -loghandle=");
    return word ? reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(word + 12, nullptr, 10)))
                : nullptr;
}

} // namespace

int main() {
    const char* commandLine = GetCommandLineA();
    HANDLE log = logHandleOf(commandLine);
    const bool logged = log && writeTo(log, "the new setup writes here\r\n");

    const std::string markerPath = environment("QRX2_MARKER_PATH");
    if (!markerPath.empty()) {
        char folder[MAX_PATH];
        DWORD folderLength = GetCurrentDirectoryA(sizeof folder, folder);
        std::string text = std::string(commandLine) + "\n" +
                           (folderLength < sizeof folder ? folder : "");
        if (log)
            text += logged ? "\nlog written" : "\nlog not written";
        writeText(markerPath.c_str(), text.c_str());
    }
    if (!writeText("marker.txt", commandLine))
        return 1;
    return std::atoi(environment("QRX2_MARKER_EXIT").c_str());
}
