#ifndef QRX2_SHA256_H
#define QRX2_SHA256_H

#include <cstddef>
#include <cstdint>

namespace QRX2 {

// SHA-256, for checking that the payload carried by the setup is the one the build packed.
// Portable on purpose: the same code checks the bytes on Windows and is tested natively against
// known digests.
class Sha256 {
public:
    static const size_t DigestSize = 32;

    Sha256();
    void update(const void* data, size_t size);
    // Writes the digest; the object must not be updated afterwards.
    void finish(unsigned char digest[DigestSize]);

    // The digest of one block of bytes.
    static void digestOf(const void* data, size_t size, unsigned char digest[DigestSize]);

private:
    void compress(const unsigned char block[64]);

    uint32_t state[8];
    unsigned char pending[64];
    size_t pendingSize = 0;
    uint64_t totalBytes = 0;
};

} // namespace QRX2

#endif
