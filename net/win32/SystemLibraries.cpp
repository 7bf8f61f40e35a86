#include "SystemLibraries.h"

namespace QRX2 {

HMODULE loadSystemLibrary(const char* name) {
    // LOAD_LIBRARY_SEARCH_SYSTEM32 limits the search to the system folder; a system without
    // that flag refuses the call, and the setup then goes on without the library.
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

namespace {

template <class Function>
bool bind(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

bool loadWinInet(WinInetApi& api) {
    HMODULE module = loadSystemLibrary("wininet.dll");
    return module && bind(module, "InternetCanonicalizeUrlA", api.canonicalizeUrl) &&
           bind(module, "InternetOpenA", api.open) &&
           bind(module, "InternetOpenUrlA", api.openUrl) &&
           bind(module, "InternetCloseHandle", api.closeHandle) &&
           bind(module, "HttpQueryInfoA", api.queryInfo) &&
           bind(module, "InternetQueryDataAvailable", api.queryDataAvailable) &&
           bind(module, "InternetReadFile", api.readFile) &&
           bind(module, "InternetCrackUrlA", api.crackUrl) &&
           bind(module, "InternetConnectA", api.connect) &&
           bind(module, "InternetAttemptConnect", api.attemptConnect) &&
           bind(module, "HttpOpenRequestA", api.openRequest) &&
           bind(module, "HttpAddRequestHeadersA", api.addRequestHeaders) &&
           bind(module, "HttpSendRequestExA", api.sendRequestEx) &&
           bind(module, "InternetWriteFile", api.writeFile) &&
           bind(module, "HttpEndRequestA", api.endRequest);
}

bool loadBCrypt(BCryptApi& api) {
    HMODULE module = loadSystemLibrary("bcrypt.dll");
    return module && bind(module, "BCryptOpenAlgorithmProvider", api.openAlgorithmProvider) &&
           bind(module, "BCryptCloseAlgorithmProvider", api.closeAlgorithmProvider) &&
           bind(module, "BCryptImportKeyPair", api.importKeyPair) &&
           bind(module, "BCryptDestroyKey", api.destroyKey) &&
           bind(module, "BCryptVerifySignature", api.verifySignature);
}

} // namespace

const BCryptApi* bcrypt() {
    static BCryptApi api;
    static const bool loaded = loadBCrypt(api);
    return loaded ? &api : nullptr;
}

const WinInetApi* winInet() {
    // A function-local static is initialised once even when two threads ask at the same time.
    static WinInetApi api;
    static const bool loaded = loadWinInet(api);
    return loaded ? &api : nullptr;
}

} // namespace QRX2
