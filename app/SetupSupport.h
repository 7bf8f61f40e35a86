#ifndef QRX2_SETUPSUPPORT_H
#define QRX2_SETUPSUPPORT_H

// What the parts of the setup's run share: the program's own resources, the private temporary
// folder, the parent's console and a String that cleans up after itself. Windows only.

#include <windows.h>

#include <string>

#include "QRX2_Core.h"
#include "QRX2_String.h"

namespace QRX2 {

class SystemApp;

namespace setup {

const int ArchiveResource = 105;
const char* const ArchiveType = "ARCHIVE";
// The build records the payload's SHA-256, as hexadecimal text, under the same number in a type
// of its own.
const char* const DigestType = "SHA256";
const unsigned MinResourceSize = 16;
// This setup's version: an update must announce a later one.
const int BuiltInVersion[4] = {1, 0, 0, 7};

SystemApp* systemApp();

// The private temporary folder, or null when this process could not make one: nothing may
// then be written relative to whatever the current folder happens to be.
const char* privateTempPath();

// A resource of this program: its bytes and size, or null.
const void* findResource(const char* name, const char* type, DWORD* size);

// The text on the parent's console, when the setup was started from one; nothing otherwise.
void writeToParentConsole(const std::string& text);

std::string versionText();

// Starts the program, its current folder being `folder`, and waits until it has ended. True when
// it was started: *exitCode then holds its exit code (left as it was when the system cannot
// tell it). False, with the last error set, when it could not be started. The program's path
// comes first on its command line, quoted, so that a folder with blanks cannot be read as a
// shorter program followed by arguments. With inheritHandles it inherits this process's
// inheritable handles (a log handed down to it).
bool runAndWait(const std::string& program, const std::string& arguments, const char* folder,
                bool inheritHandles, unsigned long* exitCode);

// A String element that goes back to the core when it leaves scope.
class TextElement {
public:
    TextElement() : core(Core::getCorePointer()) {
        text = core ? core->createAs<String>(id_String) : nullptr;
    }
    ~TextElement() {
        if (text)
            core->destroyAs(text);
    }
    TextElement(const TextElement&) = delete;
    TextElement& operator=(const TextElement&) = delete;

    explicit operator bool() const { return text != nullptr; }
    String* get() { return text; }
    // Sets the text to the pieces joined; false when the element is missing or a piece failed.
    bool join(const char* first, const char* second) {
        return text && first && second && text->setString(first) == Success &&
               text->addString(second) == Success;
    }
    const char* c_str() { return text ? text->getString() : nullptr; }

private:
    Core* core;
    String* text = nullptr;
};

} // namespace setup
} // namespace QRX2

#endif
