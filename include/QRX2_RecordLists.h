#ifndef QRX2_RECORDLISTS_H
#define QRX2_RECORDLISTS_H

#include <string>
#include <vector>

namespace QRX2 {

// A secondary interface of the removal record (Uninstaller's
// getInterface(interface_RecordLists)): the record's lists as they stand, and what the last
// uninstall did with them, for a caller that decides what goes and reports what stayed.
// Not an Element: it lives as long as its Uninstaller.
class RecordLists {
public:
    // The recorded paths, in recording order.
    virtual std::vector<std::string> recordedFiles() const = 0;
    virtual std::vector<std::string> recordedFolders() const = 0;
    // Files that uninstall leaves alone, compared without regard to case: they are neither
    // deleted nor counted as left.
    virtual void keepFiles(const std::vector<std::string>& paths) = 0;
    // How many files the last uninstall deleted (the record file among them).
    virtual int deletedFileCount() const = 0;
    // The files the last uninstall could not delete and that are still there, in recording
    // order (the record file last).
    virtual const std::vector<std::string>& leftFiles() const = 0;

protected:
    ~RecordLists() {}
};

} // namespace QRX2

#endif
