#ifndef QRX2_STRINGIMP_H
#define QRX2_STRINGIMP_H

#include "ElementImp.h"
#include "QRX2_String.h"

namespace QRX2 {

// The text lives in a malloc'ed block of exactly length + 1 bytes. Texts are short (paths,
// names), so every change simply allocates the new block and frees the old one.
class StringImp : public ElementImp<String, id_String> {
public:
    explicit StringImp(Core* core) : ElementImp(core) {}

    TResult exit() override;

    const char* getString() override;
    TResult setString(const char* text) override;
    TResult addString(const char* text) override;
    int getStringLength() override;
    TResult setStringLength(int length) override;

    // Position of this string in a serialised element graph; -1 while it is not part of one.
    int crunchIndex = -1;

protected:
    ~StringImp() override {}

private:
    char* text = nullptr;
};

} // namespace QRX2

#endif
