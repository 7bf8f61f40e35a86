#ifndef QRX2_STRINGUTILIMP_H
#define QRX2_STRINGUTILIMP_H

#include "ElementImp.h"
#include "QRX2_StringUtil.h"

namespace QRX2 {

// Stateless; usually reached through the core's shared entry, which exit clears again.
class StringUtilImp : public ElementImp<StringUtil, id_StringUtil> {
public:
    explicit StringUtilImp(Core* core) : ElementImp(core) {}

    TResult exit() override;

    char toUpper(char c) override;
    char toLower(char c) override;
    int getLength(const char* text) override;
    int isEqual(const char* a, const char* b) override;
    int compareNoCase(const char* a, const char* b) override;
    int matchWildcard(const char* text, const char* pattern) override;
    int compareLoose(const char* a, const char* b) override;
    int skipPrefix(const char** cursor, const char* prefix) override;
    int skipPattern(const char** cursor, const char* pattern) override;
    TResult replaceAll(char** text, const char* find, const char* replacement) override;
    void readToken(const char** cursor, char delimiter, char* buffer, int size) override;
    int findText(const char* needle, const char* text, unsigned length, unsigned start) override;
    int parseColor(const char* text, unsigned char* bgra) override;
    int formatColor(int rgb, char* buffer, int size) override;
    int parseFloat(const char* text, float* value) override;
    int formatFloat(float value, char* buffer, int size) override;
    int parseInt(const char* text, int* value) override;
    int formatInt(int value, char* buffer, int size) override;

protected:
    ~StringUtilImp() override {}
};

} // namespace QRX2

#endif
