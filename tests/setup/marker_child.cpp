// Stands in for a downloaded setup: leaves its command line in "marker.txt" in its current
// folder, so that a test sees what it was started with and where.

#include <windows.h>

#include <cstring>

int main() {
    const char* commandLine = GetCommandLineA();
    HANDLE file = CreateFileA("marker.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, commandLine, static_cast<DWORD>(std::strlen(commandLine)), &written, nullptr);
    CloseHandle(file);
    return 0;
}
