#ifndef QRX2_PRODUCTSCOPE_H
#define QRX2_PRODUCTSCOPE_H

// Where the journal in a toolbox folder may act (see JournalScope): that folder, the folders of
// the record in it, and the folders of the previous record that the journal would put back (the
// aside file of its move of the record, which lies in the toolbox folder too). The setup and the
// uninstaller repair through it alike. Portable.

#include <string>

#include "UpgradeJournal.h"

namespace QRX2 {

// toolboxFolder with or without its trailing separator; needs the thread's core to read records
// (without one, the scope is the toolbox folder alone).
JournalScope productScope(const std::string& toolboxFolder);

} // namespace QRX2

#endif
