#ifndef QRX2_LINKS_REFUSAL_H
#define QRX2_LINKS_REFUSAL_H

// The process's link refusal, switched by refuseLinks (qrx2_os.h) and read by the file calls
// of each system's layer to pick their link-refusing forms.

namespace QRX2 {
namespace os {
namespace links {

bool refusing();

} // namespace links
} // namespace os
} // namespace QRX2

#endif
