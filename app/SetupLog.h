#ifndef QRX2_SETUPLOG_H
#define QRX2_SETUPLOG_H

#include <mutex>
#include <string>

#include "QRX2_ToolboxInstall.h"

namespace QRX2 {

// The installation log asked for with "/LOG=": plain text in the ANSI code page, CR LF line
// ends, one line per decision, each starting with a local time stamp. Every line is handed to
// the file before line() returns, so that a run killed half-way leaves each line written up to
// then. Lines may come from more than one thread; each arrives whole. Windows only.
class SetupLog : public InstallListener {
public:
    SetupLog() = default;
    ~SetupLog();
    SetupLog(const SetupLog&) = delete;
    SetupLog& operator=(const SetupLog&) = delete;

    // Creates (or empties) the file, or with `append` adds to its end; false, with the last
    // error set, when it cannot be opened for writing or its path leads through a link.
    bool open(const char* path, bool append = false);
    // Takes over a log handle that another run of the program handed down, and adds to its end;
    // false when it is no open file.
    bool adopt(void* handle);
    // An inheritable duplicate of the open log's handle, for a program started to go on with
    // the same log (it shares the position); null when none. The caller closes it.
    void* inheritableCopy() const;
    // The word that hands such a handle down on the program's command line: "-loghandle=" and
    // the handle in decimal.
    static std::string handleWord(void* handle);
    // The handle a word hands down, written exactly as handleWord writes it (no blank, sign or
    // other letter case); null for any other word. The handle is for adopt, which checks it.
    static void* handleInWord(const std::string& word);
    // Hands the file back, so that another process may write to it.
    void close();
    bool isOpen() const;
    // One line; line breaks inside the text become blanks. Does nothing when not open.
    void line(const std::string& text);

    // The text Windows gives for an error code, on one line without its final full stop.
    static std::string errorText(unsigned long error);

    void previousRemoved(int files) override;
    void previousLeft(const char* path, unsigned long error) override;
    void journalNote(const char* text) override;
    void fileWritten(const char* path, unsigned long long size) override;
    void fileFailed(const char* path, unsigned long error) override;

private:
    void* file = nullptr;
    std::mutex writing;
};

} // namespace QRX2

#endif
