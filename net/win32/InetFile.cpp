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
const char* const PostAgent = "QRX(2011-07-20)";
const char* const FormBoundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";
// Longest text of one formatted form part.
const int FormPartLimit = 8999;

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
    return (status >= 300 && status <= 305) || status == 307 || (status >= 400 && status <= 415) ||
           (status >= 500 && status <= 505);
}

void closeInternetHandle(const WinInetApi* api, void*& handle) {
    if (handle && api)
        api->closeHandle(handle);
    handle = nullptr;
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
    for (const char* p = authority; p < end; ++p)
        if (*p == '@')
            at = p;
    const char* host = at ? at + 1 : authority;
    if (host < end && *host == '[') {
        const char* close = static_cast<const char*>(std::memchr(host, ']', end - host));
        host = close ? close + 1 : end;
    }
    return std::memchr(host, ':', end - host) != nullptr;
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
    if (result != Success)
        close();
    return result;
}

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
    char canonical[CanonicalUrlSize];
    DWORD length = sizeof canonical;
    const char* given = getURL();
    DWORD flags = startsWithNoCase(given, "http://") ? 0 : ICU_NO_ENCODE;
    if (!api->canonicalizeUrl(given, canonical, &length, flags))
        return Failed;
    if (setURL(canonical) != Success)
        return Failed;

    for (int attempt = 1; attempt <= ConnectAttempts && !request; ++attempt) {
        DWORD code = 0;
        internet = api->open(nullptr, static_cast<DWORD>(accessType), nullptr, nullptr, 0);
        if (internet) {
            // No cache writes: the setup's downloads must not leave copies in the user's cache.
            request = api->openUrl(internet, canonical, nullptr, 0,
                                   INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_RESYNCHRONIZE |
                                       INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_NO_CACHE_WRITE,
                                   0);
            if (!request) {
                code = GetLastError();
                closeInternetHandle(api, internet);
            }
        } else {
            code = GetLastError();
        }
        if (request || attempt == ConnectAttempts)
            break;
        if (code != 0 && !isTransientError(code) && !stepAccessType())
            break;
    }
    if (!request)
        return Failed;

    position = 0;
    bytesRead = 0;
    DWORD contentLength = 0;
    bool haveLength = false;
    if (isHttpUrl(canonical)) {
        DWORD status = 0, size = sizeof status;
        if (api->queryInfo(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                           &size, nullptr) &&
            !isAcceptedStatus(status)) {
            if (isRouteStatus(status))
                stepAccessType();
            return Failed;
        }
        size = sizeof contentLength;
        haveLength = api->queryInfo(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                    &contentLength, &size, nullptr);
        // Sizes are ints everywhere in the framework: a larger body cannot be handled whole.
        if (haveLength && contentLength > static_cast<DWORD>(INT_MAX))
            return Failed;
    }
    if (haveLength && contentLength != 0) {
        expectedSize = static_cast<int>(contentLength);
    } else {
        DWORD available = 0;
        if (!api->queryDataAvailable(request, &available, 0, 0) ||
            available > static_cast<DWORD>(INT_MAX))
            available = 0;
        expectedSize = static_cast<int>(available);
    }
    return Success;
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
    body += std::string("--") + FormBoundary + "--\r\n";
    return body;
}

TResult InetFileImp::openPost() {
    const WinInetApi* api = winInet();
    if (!api)
        return Failed;
    const char* address = getURL();
    char scheme[UrlPartSize], host[UrlPartSize], path[UrlPartSize], extra[UrlPartSize];
    URL_COMPONENTSA parts;
    std::memset(&parts, 0, sizeof parts);
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = sizeof scheme;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    if (!api->crackUrl(address, 0, 0, &parts))
        return Failed;
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    // The form goes where the address says: its own port, else the scheme's (80 for http).
    INTERNET_PORT port = namesPort(address) ? parts.nPort
                         : secure           ? INTERNET_DEFAULT_HTTPS_PORT
                                            : INTERNET_DEFAULT_HTTP_PORT;
    const std::string target = std::string(path) + extra;

    internet = api->open(PostAgent, INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0);
    if (!internet)
        return Failed;
    const DWORD secureFlag = secure ? INTERNET_FLAG_SECURE : 0;
    connection = api->connect(internet, host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                              INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION, 0);
    if (!connection || api->attemptConnect(0) != ERROR_SUCCESS)
        return Failed;

    const std::string body = buildFormBody();
    if (body.size() > static_cast<size_t>(INT_MAX))
        return Failed;
    const char* acceptTypes[] = {"*/*", nullptr};
    request = api->openRequest(connection, "POST", target.c_str(), "HTTP/1.0", "", acceptTypes,
                               INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                                   INTERNET_FLAG_FORMS_SUBMIT | secureFlag,
                               0);
    if (!request)
        return Failed;
    char lengthHeader[64];
    std::snprintf(lengthHeader, sizeof lengthHeader, "Content-Length: %d\r\n",
                  static_cast<int>(body.size()));
    const std::string typeHeader =
        std::string("Content-Type: multipart/form-data; boundary=") + FormBoundary + "\r\n";
    if (!api->addRequestHeaders(request, "Accept: */*\r\n", static_cast<DWORD>(-1),
                                HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD) ||
        !api->addRequestHeaders(request, typeHeader.c_str(), static_cast<DWORD>(-1),
                                HTTP_ADDREQ_FLAG_ADD_IF_NEW) ||
        !api->addRequestHeaders(request, lengthHeader, static_cast<DWORD>(-1),
                                HTTP_ADDREQ_FLAG_ADD_IF_NEW))
        return Failed;

    INTERNET_BUFFERSA buffers;
    std::memset(&buffers, 0, sizeof buffers);
    buffers.dwStructSize = sizeof buffers;
    if (!api->sendRequestEx(request, &buffers, nullptr, HSR_INITIATE, 0))
        return Failed;
    for (size_t sent = 0; sent < body.size();) {
        DWORD written = 0;
        if (!api->writeFile(request, body.data() + sent, static_cast<DWORD>(body.size() - sent),
                            &written) ||
            written == 0)
            return Failed;
        sent += written;
    }
    if (!api->endRequest(request, nullptr, HSR_INITIATE, 0))
        return Failed;
    position = 0;
    bytesRead = 0;
    return Success;
}

// --- the stream -----------------------------------------------------------------------------------

int InetFileImp::isClosed() { return request ? 0 : 1; }

TResult InetFileImp::close() {
    const WinInetApi* api = request || connection || internet ? winInet() : nullptr;
    closeInternetHandle(api, request);
    closeInternetHandle(api, connection);
    closeInternetHandle(api, internet);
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
    if (request)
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

int InetFileImp::readShort(short* value) { return read(value, sizeof *value); }
int InetFileImp::readInt(int* value) { return read(value, sizeof *value); }
int InetFileImp::readFloat(float* value) { return read(value, sizeof *value); }
int InetFileImp::readDouble(double* value) { return read(value, sizeof *value); }

int InetFileImp::read(void* data, int size) {
    const WinInetApi* api = request ? winInet() : nullptr;
    if (!api) {
        error = ife_ReadFailed;
        return 0;
    }
    if (size <= 0)
        return 0;
    // WinINet may hand a body over in pieces; a short answer from here always means the end.
    DWORD count = 0;
    while (count < static_cast<DWORD>(size)) {
        DWORD piece = 0;
        if (!api->readFile(request, static_cast<char*>(data) + count,
                           static_cast<DWORD>(size) - count, &piece) ||
            piece > static_cast<DWORD>(size) - count) {
            error = ife_ReadFailed;
            return 0;
        }
        if (piece == 0)
            break;
        count += piece;
    }
    if (count > static_cast<DWORD>(INT_MAX - bytesRead)) {
        error = ife_ReadFailed;
        return 0;
    }
    bytesRead += static_cast<int>(count);
    // A body without a stated length keeps announcing what it has left.
    if (bytesRead >= expectedSize) {
        DWORD available = 0;
        if (api->queryDataAvailable(request, &available, 0, 0) &&
            available <= static_cast<DWORD>(INT_MAX - bytesRead))
            expectedSize = bytesRead + static_cast<int>(available);
        else
            expectedSize = bytesRead;
    }
    return static_cast<int>(count);
}

} // namespace QRX2
