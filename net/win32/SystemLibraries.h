#ifndef QRX2_SYSTEMLIBRARIES_H
#define QRX2_SYSTEMLIBRARIES_H

// The system libraries that the setup does not import but loads when it first needs them, from
// the system folder only: a copy planted beside the setup (a download folder) or in the current
// folder is never loaded. Windows only.

#include <windows.h>
#include <bcrypt.h>
#include <wininet.h>

#include "SystemLibrary.h"

namespace QRX2 {

// The WinINet calls the setup makes. Every member is set when `winInet()` answers non-null.
struct WinInetApi {
    decltype(&::InternetCanonicalizeUrlA) canonicalizeUrl;
    decltype(&::InternetOpenA) open;
    decltype(&::InternetOpenUrlA) openUrl;
    decltype(&::InternetSetOptionA) setOption;
    decltype(&::InternetCloseHandle) closeHandle;
    decltype(&::HttpQueryInfoA) queryInfo;
    decltype(&::InternetQueryDataAvailable) queryDataAvailable;
    decltype(&::InternetReadFile) readFile;
    decltype(&::InternetCrackUrlA) crackUrl;
    decltype(&::InternetConnectA) connect;
    decltype(&::InternetAttemptConnect) attemptConnect;
    decltype(&::HttpOpenRequestA) openRequest;
    decltype(&::HttpAddRequestHeadersA) addRequestHeaders;
    decltype(&::HttpSendRequestA) sendRequest;
    decltype(&::HttpSendRequestExA) sendRequestEx;
    decltype(&::InternetWriteFile) writeFile;
    decltype(&::HttpEndRequestA) endRequest;
};

// WinINet from the system folder, or null when it cannot be loaded whole.
const WinInetApi* winInet();

// The BCrypt calls that check a signature.
struct BCryptApi {
    decltype(&::BCryptOpenAlgorithmProvider) openAlgorithmProvider;
    decltype(&::BCryptCloseAlgorithmProvider) closeAlgorithmProvider;
    decltype(&::BCryptImportKeyPair) importKeyPair;
    decltype(&::BCryptDestroyKey) destroyKey;
    decltype(&::BCryptVerifySignature) verifySignature;
};

// BCrypt from the system folder, or null when it cannot be loaded whole.
const BCryptApi* bcrypt();

} // namespace QRX2

#endif
