// The payload digest: known answers, including the padding edges (55, 56 and 64 bytes) where a
// wrong length block would go unnoticed by short texts, and pieces fed in odd sizes. Each with
// the portable rounds and, where the processor has them, with its SHA instructions.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "Sha256.h"

namespace QRX2 {
namespace {

std::string hex(const unsigned char* digest) {
    static const char Digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < Sha256::DigestSize; ++i) {
        text += Digits[digest[i] >> 4];
        text += Digits[digest[i] & 15];
    }
    return text;
}

// Runs the body once with the portable rounds and once with the processor's, when it has them.
template <class Body>
void inEachMode(Body body) {
    for (bool hardware : {false, true}) {
        if (hardware && !Sha256::hardwareAvailable())
            continue;
        SCOPED_TRACE(hardware ? "SHA instructions" : "portable rounds");
        Sha256::allowHardware(hardware);
        body();
    }
    Sha256::allowHardware(true);
}

std::string digestOf(const std::string& bytes) {
    unsigned char digest[Sha256::DigestSize];
    Sha256::digestOf(bytes.data(), bytes.size(), digest);
    return hex(digest);
}

TEST(Sha256, KnownAnswers) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    inEachMode([&] {
        for (const Case& c : cases)
            EXPECT_EQ(digestOf(c.input), c.digest) << c.input.size() << " bytes";
    });
}

TEST(Sha256, PiecesGiveTheSameDigestAsOneBlock) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>(i * 7 + 3);
    // The digest of these bytes as sha256sum gives it.
    const char* const whole = "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371";
    inEachMode([&] {
        EXPECT_EQ(digestOf(bytes), whole);
        for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
            Sha256 hash;
            for (size_t at = 0; at < bytes.size(); at += piece)
                hash.update(bytes.data() + at, std::min(piece, bytes.size() - at));
            unsigned char digest[Sha256::DigestSize];
            hash.finish(digest);
            EXPECT_EQ(hex(digest), whole) << "pieces of " << piece;
        }
    });
}

} // namespace
} // namespace QRX2
