/*
 * Reads a web address through WinINet as a sequential, read-only stream, and posts form fields
 * first when some have been added. open() chooses between openGet(), which retries and may change
 * the proxy route, and openPost(), which sends one prepared body; both leave their handles in the
 * slots internet, connection and request, and read() draws on the last. Another thread may call
 * abort() meanwhile: the slots change only under the mutex, while the network calls run outside
 * it, so that closing a handle can end them. An address must be set before open().
 */
#include "InetFileImp.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "QRX2_Iterator.h"
#include "SystemLibraries.h"

namespace QRX2 {

namespace {

const int CanonicalUrlSize = 512;
const int UrlPartSize = 1024;
const int ConnectAttempts = 6;
// No call waits longer than this for a server that does not answer (WinINet's own defaults are
// a minute and more, and a stalled proxy would keep the setup busy that long per attempt).
const DWORD ConnectTimeoutMs = 10000;
const DWORD SendTimeoutMs = 10000;
const DWORD ReceiveTimeoutMs = 15000;
// Attempts that fail at once (a refused connection, a name that does not resolve) are made
// again; once this long has gone by without an answer, none is coming, and every further
// attempt would wait as long again.
const ULONGLONG AttemptWindowMs = ReceiveTimeoutMs / 2;
// No cache writes: the setup's downloads must not leave copies in the user's cache.
const DWORD GetFlags = INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_RESYNCHRONIZE |
                       INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_NO_CACHE_WRITE;
const char* const PostAgent = "QRX(2011-07-20)";
// The Content-Type header carries this text as it stands. In the body each separator puts two more
// hyphens in front of it, and the closing one two behind it as well.
const char* const FormBoundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";
// Longest text of one formatted form part.
const int FormPartLimit = 8999;

// The prefix must be in lower case, as only the text is lowered. A text shorter than the prefix
// ends the loop at its zero byte, which equals no prefix character, so nothing past it is read.
bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *prefix)
            return false;
    }
    return true;
}

// Both kinds of web address answer with an HTTP status that must be checked.
bool isHttpUrl(const char* url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

// WinINet errors after which the same attempt may succeed again: time-outs, a name that did not
// resolve, a refused or reset connection, an interrupted secure channel.
bool isTransientError(DWORD code) {
    static const DWORD transient[] = {12001, 12026, 12028, 12029, 12032, 12039, 12040,
                                      12047, 12048, 12049, 12110, 12130, 12152, 12156,
                                      12163, 12030, 12031, 12132, 12151};
    for (DWORD t : transient)
        if (t == code)
            return true;
    return false;
}

bool isAcceptedStatus(DWORD status) { return status >= 200 && status <= 206; }

// Answers that may depend on how the server was reached (a proxy's redirect or refusal).
bool isRouteStatus(DWORD status) {
    // 404 and 503 count, 306 and 416 do not.
    return (status >= 300 && status <= 305) || status == 307 || (status >= 400 && status <= 415) ||
           (status >= 500 && status <= 505);
}

// Clears the caller's slot along with the handle, so that a second close() or abort() finds
// nothing left to close. The callers hold the handles mutex.
void closeInternetHandle(const WinInetApi* api, void*& handle) {
    if (handle && api)
        api->closeHandle(handle);
    handle = nullptr;
}

// Every handle gets the time-outs itself: Windows hands a handle's settings down to the handles
// made from it, Wine 8 does not (there only the request's own settings count).
void setTimeouts(const WinInetApi* api, void* handle) {
    const DWORD limits[][2] = {{INTERNET_OPTION_CONNECT_TIMEOUT, ConnectTimeoutMs},
                               {INTERNET_OPTION_SEND_TIMEOUT, SendTimeoutMs},
                               {INTERNET_OPTION_RECEIVE_TIMEOUT, ReceiveTimeoutMs}};
    for (const auto& limit : limits) {
        DWORD value = limit[1];
        api->setOption(handle, limit[0], &value, sizeof value);
    }
}

// The value of a form field as the form shows it.
std::string fieldValue(Property* field) {
    int integer = 0;
    float number = 0;
    const char* text = nullptr;
    char buffer[64];
    switch (field->getType()) {
    case pt_Integer:
        field->getInteger(&integer);
        // The largest float needs 47 characters here: a sign, 39 digits, the point and 6 decimals.
        std::snprintf(buffer, sizeof buffer, "%d", integer);
        return buffer;
    case pt_Float:
        field->getFloat(&number);
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(number));
        return buffer;
    case pt_String:
        return field->getString(&text) == 0 && text ? text : "";
    default:
        return "";
    }
}

// True when the address names its port ("host:port"); otherwise the scheme's port is meant.
bool namesPort(const char* url) {
    const char* authority = std::strstr(url, "://");
    if (!authority)
        return false;
    authority += 3;
    const char* end = authority + std::strcspn(authority, "/?#");
    const char* at = nullptr;
    // The last @ ends the user part, so that the colon in name:word@host is not taken for a
    // port's.
    for (const char* p = authority; p < end; ++p)
        if (*p == '@')
            at = p;
    const char* host = at ? at + 1 : authority;
    // An IPv6 host has colons of its own. For [::1]:8080 the search starts behind the bracket and
    // finds the port's colon; for [::1] it finds none. Without a closing bracket nothing is left
    // to search, and no port counts as named.
    if (host < end && *host == '[') {
        const char* close = static_cast<const char*>(std::memchr(host, ']', end - host));
        host = close ? close + 1 : end;
    }
    return std::memchr(host, ':', end - host) != nullptr;
}

// Where a request for an http:// or https:// address goes.
struct WebAddress {
    char host[UrlPartSize];
    INTERNET_PORT port;
    std::string target;  // path and query
    bool secure;
};

bool splitWebAddress(const WinInetApi* api, const char* address, WebAddress* out) {
    char scheme[UrlPartSize], path[UrlPartSize], extra[UrlPartSize];
    URL_COMPONENTSA parts;
    std::memset(&parts, 0, sizeof parts);
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = sizeof scheme;
    parts.lpszHostName = out->host;
    parts.dwHostNameLength = sizeof out->host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    if (!api->crackUrl(address, 0, 0, &parts))
        return false;
    out->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    // The request goes where the address says: its own port, else the scheme's.
    out->port = namesPort(address) ? parts.nPort
                : out->secure      ? INTERNET_DEFAULT_HTTPS_PORT
                                   : INTERNET_DEFAULT_HTTP_PORT;
    out->target = std::string(path) + extra;
    return true;
}

} // namespace

TResult InetFileImp::exit() {
    close();
    Core* core = Core::getCorePointer();
    if (core) {
        if (url)
            core->destroyAs(url);
        if (formFields)
            core->destroyAs(formFields);
    }
    return ElementImp::exit();
}

void* InetFileImp::getInterface(InterfaceID id) {
    return id == interface_Stream ? static_cast<Stream*>(this) : nullptr;
}

const char* InetFileImp::getURL() { return url ? url->getString() : nullptr; }

TResult InetFileImp::setURL(const char* text) {
    return setString(Core::getCorePointer(), url, text);
}

TResult InetFileImp::addFormField(Property* field) {
    Core* core = Core::getCorePointer();
    // The container is made with the first field; an object that never gets one has none, and
    // open() then sends a GET.
    if (!formFields) {
        formFields = core ? core->createAs<ElementContainer>(id_ElementContainer) : nullptr;
        if (!formFields)
            return Failed;
        formFields->addReference();
    }
    Iterator* it = formFields->getIterator(eam_ReadAndWrite, nullptr);
    if (!it)
        return Failed;
    TResult result = it->append(field);
    formFields->releaseIterator(it);
    return result;
}

void InetFileImp::clearFormFields() {
    if (!formFields)
        return;
    // The access mode does the erasing: the iterator itself is only given back.
    Iterator* it = formFields->getIterator(eam_EraseAll, nullptr);
    if (it)
        formFields->releaseIterator(it);
}

// --- opening --------------------------------------------------------------------------------------

TResult InetFileImp::open() {
    close();
    if (!getURL())
        return Failed;
    bool posting = false;
    if (formFields) {
        Iterator* it = formFields->getIterator(eam_ReadOnly, nullptr);
        if (it) {
            posting = it->getCount() > 0;
            formFields->releaseIterator(it);
        }
    }
    TResult result = posting ? openPost() : openGet();
    // Both ways return at their first failure with handles still in the slots; this one call
    // releases them.
    if (result != Success)
        close();
    return result;
}

// Moves to the next way of reaching the server: the configured access, the same without automatic
// proxy setup, then a direct connection, after which it answers false. The choice stays in
// accessType, so a later open() of this object starts from it.
bool InetFileImp::stepAccessType() {
    if (accessType == iat_Preconfig) {
        accessType = iat_PreconfigNoAutoProxy;
        return true;
    }
    if (accessType == iat_PreconfigNoAutoProxy) {
        accessType = iat_Direct;
        return true;
    }
    return false;
}

TResult InetFileImp::openGet() {
    const WinInetApi* api = winInet();
    if (!api)
        return Failed;
    // An address whose canonical form does not fit in 512 bytes, closing zero included, is
    // refused.
    char canonical[CanonicalUrlSize];
    DWORD length = sizeof canonical;
    const char* given = getURL();
    DWORD flags = startsWithNoCase(given, "http://") ? 0 : ICU_NO_ENCODE;
    if (!api->canonicalizeUrl(given, canonical, &length, flags))
        return Failed;
    if (setURL(canonical) != Success)
        return Failed;

    const ULONGLONG started = GetTickCount64();
    for (int attempt = 1; attempt <= ConnectAttempts && !aborted; ++attempt) {
        DWORD code = 0;
        if (attemptGet(canonical, &code))
            break;
        // An attempt that waits out the connect time-out of 10 seconds is past the window of 7.5
        // and so is the last one; failures that come quickly may use all six.
        if (attempt == ConnectAttempts || GetTickCount64() - started >= AttemptWindowMs)
            break;
        // A transient error, or code 0, tries the same route again. Any other error must find a
        // new route first: from iat_Preconfig two changes are possible, so the third such error
        // ends the loop.
        if (code != 0 && !isTransientError(code) && !stepAccessType())
            break;
    }
    // Null also when abort() came after an attempt had succeeded.
    void* opened = currentRequest();
    if (!opened)
        return Failed;

    position = 0;
    bytesRead = 0;
    DWORD contentLength = 0;
    bool haveLength = false;
    if (isHttpUrl(canonical)) {
        DWORD status = 0, size = sizeof status;
        if (api->queryInfo(opened, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                           &size, nullptr) &&
            !isAcceptedStatus(status)) {
            // This open() fails either way; the changed route serves the next one.
            if (isRouteStatus(status))
                stepAccessType();
            return Failed;
        }
        // queryInfo writes the length of its answer into size, so it is set anew for each
        // question.
        size = sizeof contentLength;
        haveLength = api->queryInfo(opened, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                    &contentLength, &size, nullptr);
        // Sizes are ints everywhere in the framework: a larger body cannot be handled whole.
        if (haveLength && contentLength > static_cast<DWORD>(INT_MAX))
            return Failed;
    }
    // Without a stated length, or with one of zero, what is waiting now stands in for the size:
    // 1460 bytes waiting make it 1460, and read() raises it later. If the question fails the size
    // is 0, and open() still succeeds.
    if (haveLength && contentLength != 0) {
        expectedSize = static_cast<int>(contentLength);
    } else {
        DWORD available = 0;
        if (!api->queryDataAvailable(opened, &available, 0, 0) ||
            available > static_cast<DWORD>(INT_MAX))
            available = 0;
        expectedSize = static_cast<int>(available);
    }
    return Success;
}

// Makes one attempt over the current route. On true the request has been sent and its handle is
// kept; on false no handle is left in the slots, and code tells openGet() whether to repeat,
// change route or give up.
bool InetFileImp::attemptGet(const char* canonical, unsigned long* code) {
    const WinInetApi* api = winInet();
    void* opened = api->open(nullptr, static_cast<DWORD>(accessType), nullptr, nullptr, 0);
    if (!opened) {
        *code = GetLastError();
        return false;
    }
    // Refused only after an abort(): code then stays 0, and the loop in openGet() ends on the
    // flag.
    if (!keep(internet, opened))
        return false;
    setTimeouts(api, opened);
    WebAddress web;
    bool sent = false;
    if (isHttpUrl(canonical) && splitWebAddress(api, canonical, &web)) {
        // Made step by step, so that the request carries its time-outs before it is sent.
        void* session = api->connect(opened, web.host, web.port, nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0);
        const char* acceptTypes[] = {"*/*", nullptr};
        void* made = nullptr;
        if (session && keep(connection, session)) {
            setTimeouts(api, session);
            made = api->openRequest(session, "GET", web.target.c_str(), nullptr, nullptr,
                                    acceptTypes, GetFlags | (web.secure ? INTERNET_FLAG_SECURE : 0),
                                    0);
        }
        if (made && keep(request, made)) {
            setTimeouts(api, made);
            sent = api->sendRequest(made, nullptr, 0, nullptr, 0) != FALSE;
        }
    } else {
        // Taken for other schemes, and for a web address that could not be split. openUrl makes
        // and sends the request in one call, so the time-outs set on opened are the ones it can
        // inherit.
        void* made = api->openUrl(opened, canonical, nullptr, 0, GetFlags, 0);
        sent = made && keep(request, made);
    }
    // A handle that was closed meanwhile fails the call, or leaves nothing to read from.
    if (sent && !aborted)
        return true;
    *code = aborted ? 0 : GetLastError();
    // Comes after GetLastError(), since closing handles may change the thread's last error.
    close();
    return false;
}

bool InetFileImp::keep(void*& slot, void* handle) {
    // The test and the store share one lock with abort(). Either abort() comes later and finds the
    // handle in its slot, or it came first and the handle is closed here; a new handle cannot slip
    // between the two. On false the caller no longer owns the handle.
    std::lock_guard<std::mutex> hold(handles);
    if (aborted) {
        winInet()->closeHandle(handle);
        return false;
    }
    slot = handle;
    return true;
}

void* InetFileImp::currentRequest() {
    // The lock covers only the copying of the handle. Holding it during the network call would
    // make abort() wait for the very call it is meant to end.
    std::lock_guard<std::mutex> hold(handles);
    return aborted ? nullptr : request;
}

void InetFileImp::abort() {
    std::lock_guard<std::mutex> hold(handles);
    // Set before the handles go: from here on keep() closes whatever a running open() still makes,
    // and currentRequest() answers null, so that read() fails.
    aborted = true;
    // Closing the handles ends a call that another thread has blocked on them.
    const WinInetApi* api = request || connection || internet ? winInet() : nullptr;
    // The request was made from the connection, and that from internet, so they are closed in this
    // order, each before the one it depends on.
    closeInternetHandle(api, request);
    closeInternetHandle(api, connection);
    closeInternetHandle(api, internet);
}

std::string InetFileImp::buildFormBody() {
    std::string body;
    if (!formFields)
        return body;
    Iterator* it = formFields->getIterator(eam_ReadOnly, nullptr);
    if (!it)
        return body;
    std::string part;
    for (it->begin(); !it->isEnd(); it->next()) {
        // Elements that do not cast to a Property add nothing to the body.
        Property* field = static_cast<Property*>(safeElementCast(it->current(), id_Property));
        if (!field)
            continue;
        const char* name = field->getName();
        part = std::string("--") + FormBoundary + "\r\nContent-Disposition: form-data; name=\"" +
               (name ? name : "") + "\"\r\n\r\n" + fieldValue(field) + "\r\n";
        if (part.size() > static_cast<size_t>(FormPartLimit))
            part.resize(FormPartLimit);
        body += part;
    }
    formFields->releaseIterator(it);
    // The two hyphens at the end mark this separator as the last; a reader of the form takes it as
    // the end of the fields.
    body += std::string("--") + FormBoundary + "--\r\n";
    return body;
}

// Sends the form in a single attempt over the preconfigured access, without the retries and route
// changes of openGet(). Success means that the whole body was sent and the request ended; the
// status the server answered with is not part of it.
TResult InetFileImp::openPost() {
    const WinInetApi* api = winInet();
    WebAddress web;
    if (!api || !splitWebAddress(api, getURL(), &web))
        return Failed;
    void* opened = api->open(PostAgent, INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0);
    if (!opened || !keep(internet, opened))
        return Failed;
    setTimeouts(api, opened);
    void* session = api->connect(opened, web.host, web.port, nullptr, nullptr,
                                 INTERNET_SERVICE_HTTP,
                                 INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION, 0);
    if (!session || !keep(connection, session) || api->attemptConnect(0) != ERROR_SUCCESS)
        return Failed;
    setTimeouts(api, session);

    const std::string body = buildFormBody();
    // The length is printed as an int below and handed to writeFile as a DWORD; beyond INT_MAX the
    // header would be wrong.
    if (body.size() > static_cast<size_t>(INT_MAX))
        return Failed;
    const char* acceptTypes[] = {"*/*", nullptr};
    void* made = api->openRequest(session, "POST", web.target.c_str(), "HTTP/1.0", "",
                                  acceptTypes,
                                  INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                                      INTERNET_FLAG_FORMS_SUBMIT |
                                      (web.secure ? INTERNET_FLAG_SECURE : 0),
                                  0);
    if (!made || !keep(request, made))
        return Failed;
    setTimeouts(api, made);
    char lengthHeader[64];
    // Stated by hand, because the buffers given to sendRequestEx leave the total size at zero.
    std::snprintf(lengthHeader, sizeof lengthHeader, "Content-Length: %d\r\n",
                  static_cast<int>(body.size()));
    const std::string typeHeader =
        std::string("Content-Type: multipart/form-data; boundary=") + FormBoundary + "\r\n";
    // A length of -1 tells WinINet to measure the zero-terminated header itself.
    if (!api->addRequestHeaders(made, "Accept: */*\r\n", static_cast<DWORD>(-1),
                                HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD) ||
        !api->addRequestHeaders(made, typeHeader.c_str(), static_cast<DWORD>(-1),
                                HTTP_ADDREQ_FLAG_ADD_IF_NEW) ||
        !api->addRequestHeaders(made, lengthHeader, static_cast<DWORD>(-1),
                                HTTP_ADDREQ_FLAG_ADD_IF_NEW))
        return Failed;

    INTERNET_BUFFERSA buffers;
    std::memset(&buffers, 0, sizeof buffers);
    buffers.dwStructSize = sizeof buffers;
    if (!api->sendRequestEx(made, &buffers, nullptr, HSR_INITIATE, 0))
        return Failed;
    // writeFile may take less than it is offered, so the rest is offered again from where it
    // stopped. A call that succeeds but takes nothing counts as a failure; otherwise the loop
    // might never end.
    for (size_t sent = 0; sent < body.size();) {
        DWORD written = 0;
        if (!api->writeFile(made, body.data() + sent, static_cast<DWORD>(body.size() - sent),
                            &written) ||
            written == 0)
            return Failed;
        sent += written;
    }
    if (!api->endRequest(made, nullptr, HSR_INITIATE, 0) || aborted)
        return Failed;
    // expectedSize keeps the -1 that close() gave it, so getSize() fails after a POST until the
    // first read() with data sets a size.
    position = 0;
    bytesRead = 0;
    return Success;
}

// --- the stream -----------------------------------------------------------------------------------

int InetFileImp::isClosed() { return currentRequest() ? 0 : 1; }

// Can be called at any time, also with nothing open. It leaves accessType, error and aborted as
// they are: the route found so far outlives it, and so does an abort.
TResult InetFileImp::close() {
    {
        std::lock_guard<std::mutex> hold(handles);
        const WinInetApi* api = request || connection || internet ? winInet() : nullptr;
        closeInternetHandle(api, request);
        closeInternetHandle(api, connection);
        closeInternetHandle(api, internet);
    }
    // -1 means that nothing is open; a size of 0 is a valid answer of getSize().
    position = -1;
    expectedSize = -1;
    bytesRead = 0;
    return Success;
}

int InetFileImp::getError() { return error; }

TResult InetFileImp::getSize(int* size) {
    if (expectedSize == -1)
        return Failed;
    if (size)
        *size = expectedSize;
    return Success;
}

TResult InetFileImp::getPosition(int* where) {
    if (position != -1 && where)
        *where = position;
    return Success;
}

// The common answer of the write calls: no bytes written, and the reason left in error.
int InetFileImp::refused() {
    error = ife_Unsupported;
    return 0;
}

TResult InetFileImp::setPosition(int) {
    error = ife_Unsupported;
    return Failed;
}

int InetFileImp::getOpenMode() { return som_Read; }

TResult InetFileImp::setUserFlags(int flags) {
    // The flags can be changed only while no request is open.
    if (currentRequest())
        return Failed;
    userFlags = flags;
    return Success;
}

TResult InetFileImp::setOpenMode(int) { return Failed; }
int InetFileImp::getAccessMode() { return sam_Sequential; }
TResult InetFileImp::setAccessMode(int) { return Failed; }
int InetFileImp::getUserFlags() { return userFlags; }

int InetFileImp::writeShort(short) { return refused(); }
int InetFileImp::writeInt(int) { return refused(); }
int InetFileImp::writeFloat(float) { return refused(); }
int InetFileImp::writeDouble(double) { return refused(); }
int InetFileImp::write(const void*, int) { return refused(); }

// The typed reads put the bytes into the value as they come, in this machine's byte order, and
// answer read()'s byte count.
int InetFileImp::readShort(short* value) { return read(value, sizeof *value); }
int InetFileImp::readInt(int* value) { return read(value, sizeof *value); }
int InetFileImp::readFloat(float* value) { return read(value, sizeof *value); }
int InetFileImp::readDouble(double* value) { return read(value, sizeof *value); }

// Answers the number of bytes read. 0 stands for the end of the body and for a failure alike, so
// the caller must ask getError() to tell them apart.
int InetFileImp::read(void* data, int size) {
    void* opened = currentRequest();
    const WinInetApi* api = opened ? winInet() : nullptr;
    if (!api) {
        error = ife_ReadFailed;
        return 0;
    }
    if (size <= 0)
        return 0;
    // Only what has arrived: a read never waits for a slow server to fill the whole buffer.
    // Asking blocks until something is there (or the receive time-out passes); none at all
    // means the end of the body.
    DWORD available = 0;
    if (!api->queryDataAvailable(opened, &available, 0, 0)) {
        error = ife_ReadFailed;
        return 0;
    }
    if (available == 0)
        return 0;
    // With 1460 bytes waiting and room for 1000, this call brings 1000 and leaves 460 for the
    // next.
    const DWORD wanted = available < static_cast<DWORD>(size) ? available : static_cast<DWORD>(size);
    DWORD count = 0;
    // The last test keeps bytesRead from passing INT_MAX; the subtraction itself cannot overflow,
    // as bytesRead is never negative.
    if (!api->readFile(opened, data, wanted, &count) || count > wanted ||
        count > static_cast<DWORD>(INT_MAX - bytesRead)) {
        error = ife_ReadFailed;
        return 0;
    }
    bytesRead += static_cast<int>(count);
    // A body without a stated length keeps announcing what it has left.
    if (bytesRead >= expectedSize) {
        // Suppose the size was first taken as 1460. After 2000 bytes, with 920 still waiting, it
        // becomes 2920. A stated length that has just been reached, with nothing left, stays as it
        // is. If the sum would pass INT_MAX, only the bytes already read are counted.
        const DWORD left = available - count;
        expectedSize = left <= static_cast<DWORD>(INT_MAX - bytesRead)
                           ? bytesRead + static_cast<int>(left)
                           : bytesRead;
    }
    return static_cast<int>(count);
}

} // namespace QRX2
