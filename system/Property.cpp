#include "PropertyImp.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace QRX2 {

TResult PropertyImp::exit() {
    Core* core = Core::getCorePointer();
    if (core) {
        core->destroyAs(name);
        core->destroyAs(text);
    }
    return ElementImp::exit();
}

int PropertyImp::getType() { return type; }

TResult PropertyImp::setType(int newType) {
    type = newType;
    return Success;
}

const char* PropertyImp::getName() { return QRX2::getString(name); }

TResult PropertyImp::setName(const char* newName) {
    // A name shared with other properties is not ours to change.
    if (name && name->getReferenceCount() > 1) {
        name->remReference();
        name = nullptr;
    }
    return QRX2::setString(Core::getCorePointer(), name, newName);
}

void PropertyImp::shareName(String* shared) {
    if (shared)
        shared->addReference();
    if (name)
        name->remReference();
    name = shared;
}

void PropertyImp::setTag(int newTag) { tag = newTag; }

int PropertyImp::getTag() { return tag; }

int PropertyImp::getValueAsString(String* out) {
    if (!out)
        return 1;
    char buffer[20];
    switch (type) {
    case pt_Integer:
        std::snprintf(buffer, sizeof buffer, "%d", intValue);
        break;
    case pt_Float:
        // Six decimals while they fit; beyond about 10^12 the fixed form would not, and a cut
        // text would show a different number, so those take the exponent form.
        if (std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(floatValue)) >=
            static_cast<int>(sizeof buffer))
            std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(floatValue));
        break;
    case pt_String:
        if (!text || !text->getString())
            return 1;
        return out->setString(text->getString()) == Success ? 0 : 1;
    default:
        return 1;
    }
    return out->setString(buffer) == Success ? 0 : 1;
}

int PropertyImp::setValueFromString(int newType, const char* value) {
    if (!value && newType != pt_String)
        value = "";
    switch (newType) {
    case pt_Integer: {
        // atoi's conversion, without its undefined behaviour outside the int range.
        long parsed = std::strtol(value, nullptr, 10);
        return setInteger(parsed > INT_MAX   ? INT_MAX
                          : parsed < INT_MIN ? INT_MIN
                                             : static_cast<int>(parsed));
    }
    case pt_Float: {
        double parsed = std::strtod(value, nullptr);
        const double most = std::numeric_limits<float>::max();
        float stored = parsed > most    ? std::numeric_limits<float>::infinity()
                       : parsed < -most ? -std::numeric_limits<float>::infinity()
                                        : static_cast<float>(parsed);
        return setFloat(stored);
    }
    case pt_String:
        return setString(value);
    default:
        return 1;
    }
}

int PropertyImp::getInteger(int* out) {
    if (type != pt_Integer || !out)
        return 1;
    *out = intValue;
    return 0;
}

int PropertyImp::setInteger(int value) {
    type = pt_Integer;
    intValue = value;
    return 0;
}

int PropertyImp::getFloat(float* out) {
    if (type != pt_Float || !out)
        return 1;
    *out = floatValue;
    return 0;
}

int PropertyImp::setFloat(float value) {
    type = pt_Float;
    floatValue = value;
    return 0;
}

int PropertyImp::getString(const char** out) {
    // A string element that lost its text to a failed copy holds no value either.
    if (type != pt_String || !text || !text->getString() || !out)
        return 1;
    *out = text->getString();
    return 0;
}

int PropertyImp::setString(const char* value) {
    type = pt_String;
    return QRX2::setString(Core::getCorePointer(), text, value) == Success ? 0 : 1;
}

} // namespace QRX2
