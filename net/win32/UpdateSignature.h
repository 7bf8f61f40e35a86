#ifndef QRX2_UPDATESIGNATURE_H
#define QRX2_UPDATESIGNATURE_H

// The check that a downloaded setup comes from the product's publisher. Windows only.
//
// The update server publishes, beside the version descriptor and the payload, an RSA PKCS#1 v1.5
// signature with SHA-256 over the descriptor's bytes followed by the payload's bytes. Signing the
// descriptor with the payload means a replayed older pair announces its own, older version.

namespace QRX2 {

// The public half of the update signing key, built into the setup as a BCRYPT_RSAPUBLIC_BLOB
// (generated from the build setting QRX2_UPDATE_PUBLIC_KEY). Size 0: the build has no key, and
// no update is ever accepted.
extern const unsigned char updatePublicKey[];
extern const unsigned updatePublicKeySize;

// True only when the signature file holds a valid signature by that key over the two files.
// A missing or unreadable file, a malformed signature or key, or a key of size 0 answer false.
bool verifyUpdateSignature(const char* descriptorPath, const char* payloadPath,
                           const char* signaturePath, const unsigned char* key, unsigned keySize);

} // namespace QRX2

#endif
