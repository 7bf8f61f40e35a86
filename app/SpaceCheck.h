#ifndef QRX2_SPACECHECK_H
#define QRX2_SPACECHECK_H

// Whether the volumes a run writes to have room for it, asked before anything is changed.
// Windows only.

#include <string>
#include <vector>

namespace QRX2 {

// What a run writes into one folder, in bytes.
struct SpaceNeed {
    std::string folder;
    unsigned long long bytes;
};

// One volume the run writes to: everything it writes there, and what the volume has free for
// this process (its quota included).
struct VolumeSpace {
    std::string volume;  // "C:\", as GetVolumePathName names it
    std::string folder;  // the first folder of the run on it, for the message
    unsigned long long needed = 0;
    unsigned long long free = 0;
    bool measured = false;  // false when the volume did not answer
};

// The needs added up per volume, in the order the volumes are first named. A folder that does
// not exist yet is asked about through its deepest existing folder. (The test build can put
// other free bytes in place of every volume's: app/TestSeams.h.)
std::vector<VolumeSpace> measureVolumes(const std::vector<SpaceNeed>& needs);

// A size as a reader takes it in: "12.5 MB", "840.0 KB", "3.2 GB". roundUp rounds the last
// digit up rather than down, so that what is needed never reads as less than it is.
std::string readableSize(unsigned long long bytes, bool roundUp);

} // namespace QRX2

#endif
