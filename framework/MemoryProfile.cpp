/*
 * Keeps an observed element's address with a source file and line; only the file name is owned, as
 * a String.
 */
#include "MemoryProfileImp.h"

namespace QRX2 {

TResult MemoryProfileImp::exit() {
    // A null value makes setString drop the reference and null the field, so nothing is left to
    // release twice.
    setString(Core::getCorePointer(), sourceFile, nullptr);
    profiledElement = nullptr;
    sourceLine = -1;
    return ElementImp::exit();
}

void* MemoryProfileImp::getProfiledElement() { return profiledElement; }

void MemoryProfileImp::setProfiledElement(void* element) { profiledElement = element; }

const char* MemoryProfileImp::getSourceFile() { return getString(sourceFile); }

TResult MemoryProfileImp::setSourceFile(const char* file) {
    return setString(Core::getCorePointer(), sourceFile, file);
}

int MemoryProfileImp::getSourceLine() { return sourceLine; }

void MemoryProfileImp::setSourceLine(int line) { sourceLine = line; }

} // namespace QRX2
