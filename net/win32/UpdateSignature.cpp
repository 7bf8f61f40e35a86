/*
 * Checks an RSA signature over two files with the Windows BCrypt functions, reached through a
 * table of function pointers. The signature is read first, then both files run through one SHA-256
 * digest, and last the key is imported and the digest checked against the signature. Each step
 * that fails ends the check with false. Small owner classes hold the file, provider and key
 * handles, so every early return releases what was opened.
 */
#include "UpdateSignature.h"

#include <string>

#include "Sha256.h"
#include "SystemLibraries.h"

namespace QRX2 {

namespace {

// Larger than any signature of a key the setup would accept (16384 bits).
const DWORD MaxSignatureSize = 2048;

// CreateFileA reports failure as INVALID_HANDLE_VALUE, not null, so a null path is mapped to that
// same value and one test covers both. Copying is deleted because two owners would close the
// handle twice.
class FileHandle {
public:
    explicit FileHandle(const char* path)
        : handle(path ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE) {}
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle; }

private:
    HANDLE handle;
};

// Feeds the whole file to the digest; false when it cannot be read to its end.
bool hashFile(const char* path, Sha256& digest) {
    FileHandle file(path);
    if (!file.isOpen())
        return false;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
            return false;
        // A successful read of 0 bytes is the end of the file, so an empty file counts as hashed
        // and adds nothing to the digest.
        if (got == 0)
            return true;
        digest.update(buffer, got);
    }
}

bool readSignature(const char* path, std::string& signature) {
    FileHandle file(path);
    LARGE_INTEGER size;
    // The size is bounded before the buffer is allocated: 256 bytes pass, 0 and 2049 do not. A
    // size above 0 also means that &signature[0] points at real data.
    if (!file.isOpen() || !GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 ||
        size.QuadPart > MaxSignatureSize)
        return false;
    signature.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    return ReadFile(file.get(), &signature[0], static_cast<DWORD>(signature.size()), &got,
                    nullptr) &&
           got == signature.size();
}

class AlgorithmHandle {
public:
    explicit AlgorithmHandle(const BCryptApi* api) : api(api) {
        if (api->openAlgorithmProvider(&handle, BCRYPT_RSA_ALGORITHM, nullptr, 0) != 0)
            handle = nullptr;
    }
    ~AlgorithmHandle() {
        if (handle)
            api->closeAlgorithmProvider(handle, 0);
    }
    AlgorithmHandle(const AlgorithmHandle&) = delete;
    AlgorithmHandle& operator=(const AlgorithmHandle&) = delete;

    BCRYPT_ALG_HANDLE get() const { return handle; }

private:
    const BCryptApi* api;
    BCRYPT_ALG_HANDLE handle = nullptr;
};

class KeyHandle {
public:
    KeyHandle(const BCryptApi* api, BCRYPT_ALG_HANDLE algorithm, const unsigned char* blob,
              unsigned size)
        : api(api) {
        if (api->importKeyPair(algorithm, nullptr, BCRYPT_RSAPUBLIC_BLOB, &handle,
                               const_cast<PUCHAR>(blob), size, 0) != 0)
            handle = nullptr;
    }
    ~KeyHandle() {
        if (handle)
            api->destroyKey(handle);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;

    BCRYPT_KEY_HANDLE get() const { return handle; }

private:
    const BCryptApi* api;
    BCRYPT_KEY_HANDLE handle = nullptr;
};

} // namespace

bool verifyUpdateSignature(const char* descriptorPath, const char* payloadPath,
                           const char* signaturePath, const unsigned char* key, unsigned keySize) {
    if (!key || keySize == 0)
        return false;
    const BCryptApi* api = bcrypt();
    if (!api)
        return false;
    std::string signature;
    if (!readSignature(signaturePath, signature))
        return false;
    Sha256 digest;
    // The left file is hashed first, and the order matters: contents "ab" and "c" give the digest
    // of "abc".
    if (!hashFile(descriptorPath, digest) || !hashFile(payloadPath, digest))
        return false;
    unsigned char hash[Sha256::DigestSize];
    digest.finish(hash);

    // Declared before the key, so the key is destroyed first and the provider closed after it.
    AlgorithmHandle algorithm(api);
    if (!algorithm.get())
        return false;
    KeyHandle publicKey(api, algorithm.get(), key, keySize);
    if (!publicKey.get())
        return false;
    BCRYPT_PKCS1_PADDING_INFO padding = {BCRYPT_SHA256_ALGORITHM};
    // BCrypt answers 0 for success; a mismatch, like any other error, is a nonzero status and
    // gives false.
    return api->verifySignature(publicKey.get(), &padding, hash, sizeof hash,
                                reinterpret_cast<PUCHAR>(&signature[0]),
                                static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1) == 0;
}

} // namespace QRX2
