#ifndef QRX2_INETFILE_H
#define QRX2_INETFILE_H

#include "QRX2_Property.h"
#include "QRX2_Stream.h"

namespace QRX2 {

// A resource on the web as a read-only, sequential Stream (getInterface(interface_Stream)).
// Windows only. Without form fields `open` fetches the URL with a GET and fails on an HTTP
// error status; with form fields it posts them as multipart/form-data and reads the answer.
// The URL, the form fields and the user flags survive `close`; the element can be opened again.
// Every transfer has connect, send and receive time-outs, so that no call waits for a silent
// server for long; a read answers as soon as some of the body has arrived.
class InetFile : public Element {
protected:
    ~InetFile() override {}

public:
    // The URL (after a successful GET, its canonical form), or null.
    virtual const char* getURL() = 0;
    // Copies the URL; null forgets it.
    virtual TResult setURL(const char* url) = 0;
    // Appends the field (the element takes a reference); Failed when the list cannot be made.
    virtual TResult addFormField(Property* field) = 0;
    virtual void clearFormFields() = 0;
    // Ends the transfer from any thread: closes the handles, so that a call blocked on them in
    // another thread returns, and fails every later `open` and `read`. An element that was
    // aborted stays so.
    virtual void abort() = 0;
};

} // namespace QRX2

#endif
