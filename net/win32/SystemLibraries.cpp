/*
 * Loads WinINet and BCrypt on demand and hands each out as a table of function pointers. The first
 * call of an accessor fills its static table, and later calls reuse it. A table is handed out only
 * when every export in it was bound; otherwise the caller gets null and has to test for that
 * before calling through it.
 */
#include "SystemLibraries.h"

namespace QRX2 {

namespace {

// The chain stops at the first export that fails to bind, leaving the members after it null. A
// member added to the table needs its own line here.
bool loadWinInet(WinInetApi& api) {
    HMODULE module = loadSystemLibrary("wininet.dll");
    return module && bindExport(module, "InternetCanonicalizeUrlA", api.canonicalizeUrl) &&
           bindExport(module, "InternetOpenA", api.open) &&
           bindExport(module, "InternetOpenUrlA", api.openUrl) &&
           bindExport(module, "InternetSetOptionA", api.setOption) &&
           bindExport(module, "InternetCloseHandle", api.closeHandle) &&
           bindExport(module, "HttpQueryInfoA", api.queryInfo) &&
           bindExport(module, "InternetQueryDataAvailable", api.queryDataAvailable) &&
           bindExport(module, "InternetReadFile", api.readFile) &&
           bindExport(module, "InternetCrackUrlA", api.crackUrl) &&
           bindExport(module, "InternetConnectA", api.connect) &&
           bindExport(module, "InternetAttemptConnect", api.attemptConnect) &&
           bindExport(module, "HttpOpenRequestA", api.openRequest) &&
           bindExport(module, "HttpAddRequestHeadersA", api.addRequestHeaders) &&
           bindExport(module, "HttpSendRequestA", api.sendRequest) &&
           bindExport(module, "HttpSendRequestExA", api.sendRequestEx) &&
           bindExport(module, "InternetWriteFile", api.writeFile) &&
           bindExport(module, "HttpEndRequestA", api.endRequest);
}

bool loadBCrypt(BCryptApi& api) {
    HMODULE module = loadSystemLibrary("bcrypt.dll");
    return module && bindExport(module, "BCryptOpenAlgorithmProvider", api.openAlgorithmProvider) &&
           bindExport(module, "BCryptCloseAlgorithmProvider", api.closeAlgorithmProvider) &&
           bindExport(module, "BCryptImportKeyPair", api.importKeyPair) &&
           bindExport(module, "BCryptDestroyKey", api.destroyKey) &&
           bindExport(module, "BCryptVerifySignature", api.verifySignature);
}

} // namespace

const BCryptApi* bcrypt() {
    static BCryptApi api;
    // The initialiser runs once, so a failed load is remembered as well and stays failed until the
    // process ends.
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
