#ifndef QRX2_SHA256_H
#define QRX2_SHA256_H

#include <cstddef>
#include <cstdint>

namespace QRX2 {

// SHA-256, for checking that the payload carried by the setup is the one the build packed.
// Portable on purpose: the same code checks the bytes on Windows and is tested natively against
// known digests. On x86 processors with the SHA extensions those instructions do the rounds
// (several times faster, which a setup with a large payload feels at every start); elsewhere
// the portable rounds do.
class Sha256 {
public:
    static const size_t DigestSize = 32;

    Sha256();
    void update(const void* data, size_t size);
    // Writes the digest; the object must not be updated afterwards.
    void finish(unsigned char digest[DigestSize]);

    // The digest of one block of bytes.
    static void digestOf(const void* data, size_t size, unsigned char digest[DigestSize]);

    // Whether this processor's SHA instructions are there to be used.
    static bool hardwareAvailable();
    // Lets the processor's SHA instructions be used when they are there (the default), or not:
    // tests check the portable rounds on the same machine. Not to be changed while hashing.
    static void allowHardware(bool allowed);

private:
    void compress(const unsigned char* blocks, size_t count);

    uint32_t state[8];
    unsigned char pending[64];
    size_t pendingSize = 0;
    uint64_t totalBytes = 0;
};

} // namespace QRX2

#endif
