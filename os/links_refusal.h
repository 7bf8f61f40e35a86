#ifndef QRX2_LINKS_REFUSAL_H
#define QRX2_LINKS_REFUSAL_H

// The process's link refusal, switched by refuseLinks (qrx2_os.h), and this thread's create-only
// mode, switched by createOnly: read by the file calls of each system's layer to pick their
// link-refusing and create-only forms.

namespace QRX2 {
namespace os {
namespace links {

bool refusing();
bool creatingOnly();

// What an open for writing does with the name: OPEN_ALWAYS (an existing file is kept as it is),
// CREATE_ALWAYS (it is emptied) or CREATE_NEW (it must not exist).
enum Disposition { d_OpenAlways, d_Empty, d_New };

} // namespace links
} // namespace os
} // namespace QRX2

#endif
