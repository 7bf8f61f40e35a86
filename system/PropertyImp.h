#ifndef QRX2_PROPERTYIMP_H
#define QRX2_PROPERTYIMP_H

#include "ElementImp.h"
#include "QRX2_Property.h"

namespace QRX2 {

// The type lives in the element's type field; only the slot of the current type means anything,
// and switching type leaves the other slots as they were.
class PropertyImp : public ElementImp<Property, id_Property> {
public:
    explicit PropertyImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    int getType() override;
    TResult setType(int type) override;

    const char* getName() override;
    TResult setName(const char* name) override;
    void setTag(int tag) override;
    int getTag() override;
    int getValueAsString(String* out) override;
    int setValueFromString(int type, const char* text) override;
    int getInteger(int* out) override;
    int setInteger(int value) override;
    int getFloat(float* out) override;
    int setFloat(float value) override;
    int getString(const char** out) override;
    int setString(const char* text) override;

    // Takes `shared` (which may be null) as the name, holding a reference to it instead of a
    // copy: every row of a table carries the same column names, and copies of them made a
    // small table file take hundreds of times its size in memory. A later setName gives this
    // property a name of its own again and leaves the others alone.
    void shareName(String* shared);

private:
    ~PropertyImp() override {}

    int type = pt_None;
    int tag = 0;
    String* name = nullptr;
    String* text = nullptr;
    float floatValue = 0;
    int intValue = 0;
};

} // namespace QRX2

#endif
