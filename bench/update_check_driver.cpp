// Helps bench/update_check.sh measure a setup run in which the update server offers nothing new.
//   update_check_driver embed PROGRAM COPY SERVER   a copy of the setup that asks SERVER
//   update_check_driver dismiss SECONDS              presses "Cancel" in the setup's own dialog
//                                                    as soon as it shows (exit 1: it never did)

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SetupDriver.h"

using namespace QRX2::test;

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "embed") == 0) {
        const std::string properties =
            std::string("<propertyset name=\"install\"><property name=\"updateserver\" "
                        "type=\"string\" value=\"") +
            argv[4] + "\"/></propertyset>";
        return writeCopyWithProperties(argv[2], argv[3], properties) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "dismiss") == 0) {
        const int polls = std::atoi(argv[2]) * 100;
        for (int i = 0; i < polls; ++i) {
            HWND dialog = FindWindowA("#32770", InstallerCaption);
            if (dialog && IsWindowVisible(dialog)) {
                PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
                return 0;
            }
            Sleep(10);
        }
        return 1;
    }
    std::fprintf(stderr, "usage: update_check_driver embed PROGRAM COPY SERVER | dismiss SECONDS\n");
    return 2;
}
