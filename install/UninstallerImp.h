#ifndef QRX2_UNINSTALLERIMP_H
#define QRX2_UNINSTALLERIMP_H

#include <string>
#include <vector>

#include "ElementImp.h"
#include "QRX2_ElementContainer.h"
#include "QRX2_FileFunc.h"
#include "QRX2_RecordLists.h"
#include "QRX2_Uninstaller.h"

namespace QRX2 {

// The two lists of the removal record, each an ElementContainer of String paths in recording
// order. The record file is a u32 version (0), then for files and for folders a u32 count
// followed by that many paths in the String byte form.
class UninstallerImp : public ElementImp<Uninstaller, id_Uninstaller>, public RecordLists {
public:
    explicit UninstallerImp(Core* core) : ElementImp(core) {}

    TResult init() override;
    TResult exit() override;

    TResult addFile(const char* path) override;
    TResult addFolder(const char* path) override;
    TResult loadFromFile(const char* fileName) override;
    TResult saveToFile(const char* fileName) override;
    TResult uninstall() override;
    void* getInterface(InterfaceID id) override;

    // RecordLists
    int deletedFileCount() const override { return deletedFiles; }
    std::vector<std::string> recordedFiles() const override;
    std::vector<std::string> recordedFolders() const override;
    void keepFiles(const std::vector<std::string>& paths) override { keptFiles = paths; }
    // Drops these files from the file list (compared without regard to case); folders stay.
    void forgetFiles(const std::vector<std::string>& paths);
    // Drops these folders from the folder list, compared as forgetFiles compares.
    void forgetFolders(const std::vector<std::string>& paths);
    // The files the last uninstall could not delete and that are still there, in recording
    // order (the record file last).
    const std::vector<std::string>& leftFiles() const override { return left; }
    // Why each left file stayed, in the same order.
    enum LeftReason { LeftInUse, LeftBehindLink };
    const std::vector<LeftReason>& leftReasons() const { return leftErrors; }

private:
    ~UninstallerImp() override {}
    void noteLeft(FileFunc* fileFunc, const char* path);
    void forget(ElementContainer* list, const std::vector<std::string>& paths);

    ElementContainer* fileList = nullptr;
    ElementContainer* folderList = nullptr;
    // The file the lists were last loaded from; uninstall deletes it after every other file.
    std::string recordFile;
    int deletedFiles = 0;
    std::vector<std::string> keptFiles;
    std::vector<std::string> left;
    std::vector<LeftReason> leftErrors;
};

} // namespace QRX2

#endif
