#include "StringImp.h"

#include <cstdlib>
#include <cstring>

namespace QRX2 {

TResult StringImp::exit() {
    std::free(text);
    text = nullptr;
    return ElementImp::exit();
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
