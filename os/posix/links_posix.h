#ifndef QRX2_LINKS_POSIX_H
#define QRX2_LINKS_POSIX_H

// The link-refusing forms of the file calls, used while refusal is on. Paths are native (slashes).

#include <string>

#include "links_refusal.h"

namespace QRX2 {
namespace os {
namespace links {

// open(2) of a file that is no link and below no link: a descriptor, or -1 with errno set.
int openFile(const std::string& path, int flags);
bool createFolder(const std::string& path);
bool removeFolder(const std::string& path);
bool deleteFile(const std::string& path);
bool renameFile(const std::string& oldPath, const std::string& newPath, bool replace);

} // namespace links
} // namespace os
} // namespace QRX2

#endif
