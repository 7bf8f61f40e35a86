#ifndef QRX2_REMOVABLEPATH_H
#define QRX2_REMOVABLEPATH_H

// The one rule for what the setup may write: a path that its removal record can keep. The record
// loader drops every other entry, so a file written anywhere else could never be removed again.
// Install folders are checked against it before anything is written, and the record loader
// checks every entry it reads against it. Portable.

namespace QRX2 {

// A fully qualified local path ("X:\...", either separator; natively also "/...") without a "."
// or ".." component. Relative and drive-relative paths, "\\server\share\..." and the "\\?\" and
// "\\.\" forms are not: the first would mean another file in a run started from another folder,
// the others reach beyond this machine's own folders. False for null.
bool isRemovablePath(const char* path);

} // namespace QRX2

#endif
