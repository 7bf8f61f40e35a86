// Stands in for a downloaded setup: leaves its command line in "marker.txt" in its current
// folder, so that a test sees what it was started with and where. When the environment names
// QRX2_MARKER_PATH, it also leaves its command line and current folder there, for tests whose
// folder is gone by the time they look.

#include <windows.h>

#include <cstring>
#include <string>

namespace {

bool writeText(const char* path, const char* text) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(file);
    return true;
}

} // namespace

int main() {
    const char* commandLine = GetCommandLineA();
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("QRX2_MARKER_PATH", path, sizeof path);
    if (length > 0 && length < sizeof path) {
        char folder[MAX_PATH];
        DWORD folderLength = GetCurrentDirectoryA(sizeof folder, folder);
        std::string text = std::string(commandLine) + "\n" +
                           (folderLength < sizeof folder ? folder : "");
        writeText(path, text.c_str());
    }
    return writeText("marker.txt", commandLine) ? 0 : 1;
}
