#include "ProductScope.h"

#include "QRX2_Core.h"
#include "QRX2_Uninstaller.h"
#include "UninstallerImp.h"
#include "qrx2_os.h"

namespace QRX2 {

namespace {

const char* const RecordFileName = "Uninstall.info";

// The record loader keeps only removable paths, and what it read of a damaged record; a record
// that is missing or of a later format adds nothing.
void addRecordedFolders(const std::string& record, std::vector<std::string>* folders) {
    Core* core = Core::getCorePointer();
    Uninstaller* list = core ? core->createAs<Uninstaller>(id_Uninstaller) : nullptr;
    if (!list)
        return;
    list->loadFromFile(record.c_str());
    UninstallerImp* lists = static_cast<UninstallerImp*>(list);
    for (const std::string& folder : lists->recordedFolders())
        folders->push_back(folder);
    // The record keeps only the folders the setup made; a file it names in a folder that was
    // there before (a host's plug-in folder) names that folder too.
    for (const std::string& file : lists->recordedFiles()) {
        size_t cut = file.size();
        while (cut > 0 && !os::isPathSeparator(file[cut - 1]))
            --cut;
        if (cut == 0)
            continue;
        const std::string folder = file.substr(0, cut);
        bool known = false;
        for (const std::string& other : *folders)
            known = known || samePathName(other, folder);
        if (!known)
            folders->push_back(folder);
    }
    core->destroyAs(list);
}

} // namespace

JournalScope productScope(const std::string& toolboxFolder) {
    JournalScope scope;
    scope.toolbox = toolboxFolder;
    if (toolboxFolder.empty())
        return scope;
    std::string toolbox = toolboxFolder;
    if (!os::isPathSeparator(toolbox.back()))
        toolbox += '\\';
    const std::string record = toolbox + RecordFileName;
    addRecordedFolders(record, &scope.recorded);
    // During a run the previous record is aside, and a run that did not end gets it back with
    // the files it names. Only the record's own move counts, and only as the scope of the toolbox
    // folder holds it: its aside file then lies in the toolbox folder beside the record.
    UpgradeJournal journal;
    if (UpgradeJournal::load(journalPath(toolbox), &journal)) {
        const JournalScope toolboxOnly{toolbox, {}};
        for (const UpgradeJournal::Move& move : journal.moves)
            if (samePathName(move.original, record) && toolboxOnly.holdsMove(move))
                addRecordedFolders(move.aside, &scope.recorded);
    }
    return scope;
}

} // namespace QRX2
