/*
 * Adds up what a run writes per volume and pairs each sum with the volume's free bytes, then turns
 * such numbers into text for messages. Folders may not exist yet, so each is first traced back to
 * an existing parent that Windows can answer for.
 */
#include "SpaceCheck.h"

#include <windows.h>

#include <cstdio>

#ifdef QRX2_TEST_BUILD
#include "TestSeams.h"
#endif

namespace QRX2 {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The folder itself when it exists, else its deepest existing parent; empty when none does.
std::string deepestExisting(std::string folder) {
    // For "C:\Apps\New" with only "C:\Apps" there, the first round cuts to "C:\Apps\" and the
    // second strips the separator and finds it. A root such as "C:\" keeps its separator, and if
    // it is missing the search ends, since nothing is left to cut.
    for (;;) {
        while (folder.size() > 3 && isSeparator(folder.back()))
            folder.pop_back();
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return folder;
        const size_t cut = folder.find_last_of("\\/");
        if (cut == std::string::npos || cut + 1 >= folder.size())
            return std::string();
        folder.erase(cut + 1);
    }
}

} // namespace

std::vector<VolumeSpace> measureVolumes(const std::vector<SpaceNeed>& needs) {
    std::vector<VolumeSpace> volumes;
#ifdef QRX2_TEST_BUILD
    unsigned long long testFree = 0;
    const bool testing = testSeams::freeBytes(&testFree);
#endif
    for (const SpaceNeed& need : needs) {
        const std::string existing = deepestExisting(need.folder);
        char volume[MAX_PATH] = {};
        // Without an answer from Windows the first three characters, such as "D:\", stand for the
        // volume, so its needs are still added up.
        if (existing.empty() || !GetVolumePathNameA(existing.c_str(), volume, sizeof volume))
            lstrcpynA(volume, need.folder.substr(0, 3).c_str(), sizeof volume);
        VolumeSpace* known = nullptr;
        for (VolumeSpace& space : volumes)
            if (lstrcmpiA(space.volume.c_str(), volume) == 0)
                known = &space;
        // Free space is asked once per volume, at its first folder. If that fails, free stays 0
        // and only measured tells this from a full disk.
        if (!known) {
            VolumeSpace space;
            space.volume = volume;
            space.folder = need.folder;
            ULARGE_INTEGER available;
            if (!existing.empty() &&
                GetDiskFreeSpaceExA(existing.c_str(), &available, nullptr, nullptr)) {
                space.free = available.QuadPart;
                space.measured = true;
            }
#ifdef QRX2_TEST_BUILD
            if (testing) {
                space.free = testFree;
                space.measured = true;
            }
#endif
            volumes.push_back(space);
            // Taken after push_back, which may move the elements.
            known = &volumes.back();
        }
        known->needed += need.bytes;
    }
    return volumes;
}

// 1025 bytes read "1.0 KB" rounded down and "1.1 KB" rounded up. The unit is chosen before
// rounding, so one byte under a megabyte, rounded up, reads "1024.0 KB".
std::string readableSize(unsigned long long bytes, bool roundUp) {
    const char* unit = "KB";
    unsigned long long scale = 1024;
    if (bytes >= 1024ULL * 1024 * 1024) {
        unit = "GB";
        scale = 1024ULL * 1024 * 1024;
    } else if (bytes >= 1024ULL * 1024) {
        unit = "MB";
        scale = 1024ULL * 1024;
    }
    // In tenths of the unit (no volume comes near the sizes where this would overflow).
    const unsigned long long tenths = (bytes * 10 + (roundUp ? scale - 1 : 0)) / scale;
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%llu %s", tenths / 10, tenths % 10, unit);
    return text;
}

} // namespace QRX2
