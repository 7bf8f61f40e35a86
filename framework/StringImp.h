#ifndef QRX2_STRINGIMP_H
#define QRX2_STRINGIMP_H

#include "ElementImp.h"
#include "QRX2_Crunch.h"
#include "QRX2_IO.h"
#include "QRX2_String.h"

namespace QRX2 {

// The text lives in a malloc'ed block of exactly length + 1 bytes. Texts are short (paths,
// names), so every change simply allocates the new block and frees the old one.
class StringImp : public ElementImp<String, id_String>, public Crunch, public IO {
public:
    explicit StringImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    void* getInterface(InterfaceID id) override;

    const char* getString() override;
    TResult setString(const char* text) override;
    TResult addString(const char* text) override;
    int getStringLength() override;
    TResult setStringLength(int length) override;

    // Crunch
    TResult checkCrunch(int pass, int kind) override;
    TResult crunch(int pass, int kind) override;
    int getCrunchIndex() override;
    void setCrunchIndex(int index) override;
    int compare(Element* other) override;

    // IO: a u16 byte count including the terminator (0 for no text), then the bytes.
    TResult load(Stream* stream, int reserved) override;
    TResult save(Stream* stream, int reserved) override;

    // Position of this string in a serialised element graph; -1 while it is not part of one.
    int crunchIndex = -1;

protected:
    ~StringImp() override {}

private:
    char* text = nullptr;
};

// The bytes between the stream's position and its end, the most that any count read from it can
// stand for; 0 when the stream cannot tell its size or position.
unsigned int streamBytesLeft(Stream* stream);

} // namespace QRX2

#endif
