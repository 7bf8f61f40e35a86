#include "CompressDeviceImp.h"

#include <zlib.h>

namespace QRX2 {

namespace {

// Lengths travel as ints; a negative one, or no place for the result, is a call zlib could
// only misread, so it answers zlib's own code for a bad argument.
bool argumentsUsable(const void* dest, const int* destLength, const void* source,
                     int sourceLength) {
    if (!destLength || *destLength < 0 || sourceLength < 0)
        return false;
    return (dest || *destLength == 0) && (source || sourceLength == 0);
}

} // namespace

int CompressDeviceImp::compress(void* dest, int* destLength, const void* source,
                                int sourceLength) {
    if (!argumentsUsable(dest, destLength, source, sourceLength))
        return Z_STREAM_ERROR;
    uLongf produced = static_cast<uLongf>(*destLength);
    int code = ::compress2(static_cast<Bytef*>(dest), &produced, static_cast<const Bytef*>(source),
                           static_cast<uLong>(sourceLength), 9);
    *destLength = static_cast<int>(produced);
    return code;
}

int CompressDeviceImp::uncompress(void* dest, int* destLength, const void* source,
                                  int sourceLength) {
    if (!argumentsUsable(dest, destLength, source, sourceLength))
        return Z_STREAM_ERROR;
    uLongf produced = static_cast<uLongf>(*destLength);
    int code = ::uncompress(static_cast<Bytef*>(dest), &produced,
                            static_cast<const Bytef*>(source), static_cast<uLong>(sourceLength));
    *destLength = static_cast<int>(produced);
    return code;
}

} // namespace QRX2
