#include "StringImp.h"

#include <cstdlib>
#include <cstring>

namespace QRX2 {

TResult StringImp::exit() {
    std::free(text);
    text = nullptr;
    return ElementImp::exit();
}

void* StringImp::getInterface(InterfaceID id) {
    if (id == interface_Crunch)
        return static_cast<Crunch*>(this);
    if (id == interface_IO)
        return static_cast<IO*>(this);
    return nullptr;
}

const char* StringImp::getString() { return text; }

TResult StringImp::setString(const char* value) {
    if (!value)
        value = "";
    // Copy before freeing: value may point into our own text.
    size_t size = std::strlen(value) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, value, size);
    std::free(text);
    text = copy;
    return copy ? Success : Failed;
}

TResult StringImp::addString(const char* value) {
    if (!value)
        value = "";
    size_t oldLength = text ? std::strlen(text) : 0;
    size_t addLength = std::strlen(value);
    char* joined = static_cast<char*>(std::malloc(oldLength + addLength + 1));
    if (!joined)
        return Failed;
    if (oldLength)
        std::memcpy(joined, text, oldLength);
    std::memcpy(joined + oldLength, value, addLength + 1);
    std::free(text);
    text = joined;
    return Success;
}

int StringImp::getStringLength() { return text ? static_cast<int>(std::strlen(text)) : 0; }

TResult StringImp::setStringLength(int length) {
    if (!text || length < 0 || length > getStringLength())
        return Failed;
    // Shortening only moves the terminator; the block keeps its size until the next change.
    text[length] = '\0';
    return Success;
}

// Texts only take part in the crunch pass for kind 2.
TResult StringImp::checkCrunch(int, int kind) { return kind == 2 ? Success : SkipCrunch; }

TResult StringImp::crunch(int, int) { return Success; }

int StringImp::getCrunchIndex() { return crunchIndex; }

void StringImp::setCrunchIndex(int index) { crunchIndex = index; }

int StringImp::compare(Element* other) {
    String* otherString = static_cast<String*>(safeElementCast(other, id_String));
    const char* otherText = otherString ? otherString->getString() : nullptr;
    // A string without text equals nothing, not even another string without text.
    if (!text || !otherText)
        return 1;
    return std::strcmp(text, otherText) == 0 ? 0 : 1;
}

TResult StringImp::save(Stream* stream, int) {
    if (!stream)
        return Failed;
    if (!text) {
        stream->writeShort(0);
        return static_cast<TResult>(stream->getError());
    }
    size_t size = std::strlen(text) + 1;
    // The count is 16 bits wide; a longer text written anyway would leave a record that reads
    // back as garbage.
    if (size > 0xFFFF)
        return Failed;
    stream->writeShort(static_cast<short>(static_cast<unsigned short>(size)));
    stream->write(text, static_cast<int>(size));
    return static_cast<TResult>(stream->getError());
}

TResult StringImp::load(Stream* stream, int) {
    if (!stream)
        return Failed;
    short rawCount = 0; // stays 0 when the stream has nothing left
    stream->readShort(&rawCount);
    unsigned int size = static_cast<unsigned short>(rawCount);
    if (size == 0)
        return Success;
    // A damaged count must not make us allocate or read more than the data can hold.
    if (size > streamBytesLeft(stream))
        return Failed;
    // One spare, zeroed byte: damaged data need not end in a terminator, and the text must.
    char* loaded = static_cast<char*>(std::calloc(size + 1, 1));
    if (!loaded)
        return Failed;
    // A short read shows in the stream's error state; what arrived becomes the text.
    stream->read(loaded, static_cast<int>(size));
    std::free(text);
    text = loaded;
    return Success;
}

unsigned int streamBytesLeft(Stream* stream) {
    int size = 0;
    int position = 0;
    if (!stream || stream->getSize(&size) != Success || stream->getPosition(&position) != Success)
        return 0;
    if (position < 0)
        position = 0;
    if (size <= position)
        return 0;
    return static_cast<unsigned int>(size - position);
}

TResult setString(Core* core, String*& string, const char* value) {
    TResult result = Success;
    if (!string && value) {
        string = core ? core->createAs<String>(id_String) : nullptr;
        if (string)
            string->addReference();
        else
            result = Failed;
    }
    if (!value && string) {
        string->remReference();
        string = nullptr;
    } else if (string) {
        // Only a failed creation is reported; a failed copy leaves the string without text.
        string->setString(value);
    }
    return result;
}

TResult appendString(Core* core, String*& string, const char* value) {
    if (!value)
        return Success;
    if (string)
        return string->addString(value);
    string = core ? core->createAs<String>(id_String) : nullptr;
    if (!string)
        return Failed;
    string->addReference();
    return string->setString(value);
}

const char* getString(String* string, const char* defaultText) {
    return string ? string->getString() : defaultText;
}

bool isStringEmpty(String* string) { return !string || string->getStringLength() == 0; }

int getStringLength(String* string, int defaultLength) {
    return string ? string->getStringLength() : defaultLength;
}

} // namespace QRX2
