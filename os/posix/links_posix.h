#ifndef QRX2_LINKS_POSIX_H
#define QRX2_LINKS_POSIX_H

// The link-refusing forms of the file calls, used while refusal is on. Paths are native (slashes).

#include <string>

#include "links_refusal.h"

namespace QRX2 {
namespace os {
namespace links {

// open(2) of a file that is no link, below no link, and (when it exists already) has no other
// name; made when missing, emptied or required new as `disposition` says (flags carry the
// access alone). A descriptor, or -1 with errno set.
int openFile(const std::string& path, int flags, Disposition disposition);
bool createFolder(const std::string& path);
bool removeFolder(const std::string& path);
bool deleteFile(const std::string& path);
bool renameFile(const std::string& oldPath, const std::string& newPath, bool replace);
// Marks this thread's last failure as a refusal (ELOOP): false, for the caller to return.
bool refused();

} // namespace links
} // namespace os
} // namespace QRX2

#endif
