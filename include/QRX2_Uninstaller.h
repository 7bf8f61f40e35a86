#ifndef QRX2_UNINSTALLER_H
#define QRX2_UNINSTALLER_H

#include "QRX2_Element.h"

namespace QRX2 {

// The record of what one installation run wrote (every extracted file and every folder that
// holds one), kept in "Uninstall.info" so the next run can remove it all before installing.
// Entries are compared without regard to letter case; each list keeps its recording order.
// Offers RecordLists (interface_RecordLists, QRX2_RecordLists.h). Every operation answers
// Success (0) or Failed (1).
class Uninstaller : public Element {
protected:
    ~Uninstaller() override {}

public:
    // Records a file's full path unless an entry differing only in case is already there.
    virtual TResult addFile(const char* path) = 0;
    // Records the folder part of path (drive and folders, ending in a backslash), once.
    virtual TResult addFolder(const char* path) = 0;
    // Replaces both lists with the record in fileName. A missing file or a record of a newer
    // version fails and leaves the lists unchanged. Entries that are not fully qualified local
    // paths (relative, UNC or device paths, "." or ".." components) are dropped.
    virtual TResult loadFromFile(const char* fileName) = 0;
    // Writes the complete current record; a later call replaces the file.
    virtual TResult saveToFile(const char* fileName) = 0;
    // Deletes every recorded file, then every recorded folder that has become empty; both
    // lists are empty afterwards. Failures to delete are ignored. When the record file the
    // lists were loaded from is listed, it is the last file deleted.
    virtual TResult uninstall() = 0;
};

} // namespace QRX2

#endif
