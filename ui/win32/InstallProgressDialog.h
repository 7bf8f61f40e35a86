#ifndef QRX2_INSTALLPROGRESSDIALOG_H
#define QRX2_INSTALLPROGRESSDIALOG_H

// Windows only. The small window an interactive setup shows while it installs: the target being
// installed, a bar over the bytes of all chosen targets, and Cancel. Cancel (or Esc, or the close
// box) asks the engine to stop after the current file, which then puts everything back as it
// was; the window itself stays until the installation is over.
//
// It lives on the installing thread and is kept painted from there: as the engine's listener it
// hears of every file, and after a file (at most every PumpInterval milliseconds) it handles
// whatever messages wait for the thread's windows. The installation stays on the thread that made its elements, which the framework's
// single-threaded elements and the thread's core slot require; a worker would have to rebuild the
// engine, the record and the chosen folders on its own core and hand the report back. The price
// is that a single very large file holds the window still until it is written.

#include <windows.h>

#include "QRX2_ToolboxInstall.h"
#include "WindowImp.h"

namespace QRX2 {

// Constructed directly (not through the core), like the update dialog: it keeps its own
// reference count and has no element id. exit() closes the window and deletes it.
class InstallProgressDialog : public WindowImp, public InstallListener {
public:
    // The bar's range: the position is the share of the bytes written, in thousandths.
    static const int BarRange = 1000;

    // `next` hears of every file first, exactly as the engine tells it (null: nobody).
    InstallProgressDialog(Core* core, InstallListener* next);

    ElementID getElementID() override { return id_Void; }
    TResult exit() override;

    // Shows the window with an empty status line and bar; false when it cannot be made.
    bool open();
    void setStatus(const char* text);
    // The bytes the whole installation will write; what is written moves the bar towards it.
    void setTotalBytes(unsigned long long bytes);
    // The run can no longer be cancelled: Cancel is greyed and ignored from now on.
    void setFinished();
    unsigned long long getTotalBytes() const { return total; }
    unsigned long long getWrittenBytes() const { return written; }

    void previousRemoved(int files) override;
    void previousLeft(const char* path, unsigned long error) override;
    void fileWritten(const char* path, unsigned long long size) override;
    void fileFailed(const char* path, unsigned long error) override;
    void journalNote(const char* text) override;
    bool stopRequested() override;

    intptr_t windowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override;

protected:
    ~InstallProgressDialog() override {}

private:
    void showPosition();
    // Cancel was pressed: asks the engine to stop, once.
    void cancel();
    // Handles the messages waiting for this thread, the window's painting among them.
    void pumpMessages();
    // The same, at most every PumpInterval milliseconds: a payload of many small files would
    // otherwise spend more time repainting than writing.
    void pumpMessagesNowAndThen();

    InstallListener* next;
    unsigned long long total = 0;
    unsigned long long written = 0;
    int shownPosition = -1;
    bool cancelled = false;
    bool finished = false;
    unsigned long lastPump = 0;
    static const unsigned long PumpInterval = 40;
};

} // namespace QRX2

#endif
