#include "FilePathImp.h"

#include <cstdlib>
#include <cstring>

#include "qrx2_os.h"

namespace QRX2 {

namespace {

// A malloc'ed, NUL-terminated copy of length bytes of text; null when out of memory.
char* copyPart(const char* text, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) {
        if (length)
            std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// The component's text; "" when it is absent or holds no text.
const char* textOf(String* component) {
    const char* text = component ? component->getString() : nullptr;
    return text ? text : "";
}

} // namespace

TResult FilePathImp::exit() {
    std::free(fullPath);
    fullPath = nullptr;
    removeComponent(drive);
    removeComponent(dir);
    removeComponent(fileName);
    removeComponent(name);
    removeComponent(ext);
    return ElementImp::exit();
}

// --- component helpers ----------------------------------------------------------------------

void FilePathImp::removeComponent(String*& component) {
    if (component) {
        String* old = component;
        component = nullptr;
        old->remReference();
    }
}

void FilePathImp::setComponent(String*& component, const char* text) {
    // The helper creates an absent component, removes it for null, and copies the text before
    // it frees the old one (text may be one of our own getters' answers).
    setString(Core::getCorePointer(), component, text);
}

void FilePathImp::addToComponent(String*& component, const char* text) {
    appendString(Core::getCorePointer(), component, text);
}

void FilePathImp::setComponentPart(String*& component, const char* text, size_t length) {
    char* part = copyPart(text, length);
    if (part)
        setComponent(component, part);
    else
        removeComponent(component);
    std::free(part);
}

bool FilePathImp::replaceFullPath(const char* text, size_t length) {
    // Copy first: text may point into the old buffer.
    char* copy = copyPart(text, length);
    if (!copy)
        return false;
    std::free(fullPath);
    fullPath = copy;
    return true;
}

// --- split and compose ----------------------------------------------------------------------

void FilePathImp::splitFullPath() {
    removeComponent(drive);
    removeComponent(dir);
    removeComponent(fileName);
    removeComponent(name);
    removeComponent(ext);
    if (!fullPath || !*fullPath)
        return;

    const char* text = fullPath;
    const size_t length = std::strlen(text);
    size_t separator = length;
    while (separator > 0 && !os::isPathSeparator(text[separator - 1]))
        --separator;
    if (separator == 0) {
        // No separator: the whole text is a file name, as setFileName(text) makes it; a ':' in
        // it is not special. (setFileName copies before the full path is replaced.)
        setFileName(text);
        return;
    }
    --separator;  // index of the last separator

    setComponent(fileName, text + separator + 1);
    splitFileName();

    // The colon nearest the last separator ends the drive.
    size_t colon = separator;
    while (colon > 0 && text[colon - 1] != ':')
        --colon;
    if (colon > 0) {
        --colon;  // index of that colon
        setComponentPart(drive, text, colon + 1);
        setComponentPart(dir, text + colon + 1, separator - colon);
    } else {
        // No drive, and the dir runs up to and including the last separator,
        // so that full path = drive + dir + file name holds for relative, UNC and POSIX paths.
        setComponentPart(dir, text, separator + 1);
    }
    // The full-path text already equals drive + dir + file name.
}

void FilePathImp::splitFileName() {
    removeComponent(name);
    removeComponent(ext);
    if (isStringEmpty(fileName))
        return;
    const char* text = fileName->getString();
    const char* dot = std::strrchr(text, '.');
    if (dot) {
        setComponent(ext, dot);
        setComponentPart(name, text, static_cast<size_t>(dot - text));
    } else {
        setComponent(name, text);
    }
}

void FilePathImp::composeFileName() {
    // A new string replaces the file name; with neither name nor ext it holds no text at all.
    Core* core = Core::getCorePointer();
    String* composed = core ? core->createAs<String>(id_String) : nullptr;
    if (composed) {
        composed->addReference();
        if (name)
            composed->addString(textOf(name));
        if (ext)
            composed->addString(textOf(ext));
    }
    removeComponent(fileName);
    fileName = composed;
}

void FilePathImp::composeFullPath() {
    const char* parts[3] = {textOf(drive), textOf(dir), textOf(fileName)};
    size_t lengths[3];
    size_t total = 0;
    for (int i = 0; i < 3; ++i)
        total += lengths[i] = std::strlen(parts[i]);
    char* text = static_cast<char*>(std::malloc(total + 1));
    // Out of memory keeps the old text; the setters do not report it.
    if (!text)
        return;
    char* end = text;
    for (int i = 0; i < 3; ++i) {
        std::memcpy(end, parts[i], lengths[i]);
        end += lengths[i];
    }
    *end = '\0';
    std::free(fullPath);
    fullPath = text;
}

// --- operations -----------------------------------------------------------------------------

const char* FilePathImp::getFullPath() { return fullPath; }

TResult FilePathImp::setFullPath(const char* path) {
    if (!path)
        path = "";
    if (!replaceFullPath(path, std::strlen(path)))
        return Failed;
    splitFullPath();
    return Success;
}

TResult FilePathImp::addToFullPath(const char* text) {
    if (!text)
        text = "";
    const size_t oldLength = fullPath ? std::strlen(fullPath) : 0;
    const size_t addLength = std::strlen(text);
    char* joined = static_cast<char*>(std::malloc(oldLength + addLength + 1));
    if (!joined)
        return Failed;
    if (oldLength)
        std::memcpy(joined, fullPath, oldLength);
    std::memcpy(joined + oldLength, text, addLength + 1);
    std::free(fullPath);
    fullPath = joined;
    splitFullPath();
    return Success;
}

const char* FilePathImp::getDrive() { return getString(drive); }

TResult FilePathImp::setDrive(const char* text) {
    setComponent(drive, text);
    composeFullPath();
    return Success;
}

TResult FilePathImp::addToDrive(const char* text) {
    addToComponent(drive, text);
    composeFullPath();
    return Success;
}

const char* FilePathImp::getDir() { return getString(dir); }

TResult FilePathImp::setDir(const char* text) {
    setComponent(dir, text);
    composeFullPath();
    return Success;
}

TResult FilePathImp::addToDir(const char* text) {
    addToComponent(dir, text);
    composeFullPath();
    return Success;
}

const char* FilePathImp::getFileName() { return getString(fileName); }

TResult FilePathImp::setFileName(const char* text) {
    setComponent(fileName, text);
    splitFileName();
    composeFullPath();
    return Success;
}

TResult FilePathImp::addToFileName(const char* text) {
    addToComponent(fileName, text);
    splitFileName();
    composeFullPath();
    return Success;
}

const char* FilePathImp::getName() { return getString(name); }

TResult FilePathImp::setName(const char* text) {
    setComponent(name, text);
    composeFileName();
    composeFullPath();
    return Success;
}

TResult FilePathImp::addToName(const char* text) {
    addToComponent(name, text);
    composeFileName();
    composeFullPath();
    return Success;
}

const char* FilePathImp::getExt() { return getString(ext); }

TResult FilePathImp::setExt(const char* text) {
    setComponent(ext, text);
    composeFileName();
    composeFullPath();
    return Success;
}

TResult FilePathImp::addToExt(const char* text) {
    addToComponent(ext, text);
    composeFileName();
    composeFullPath();
    return Success;
}

} // namespace QRX2
