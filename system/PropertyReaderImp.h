#ifndef QRX2_PROPERTYREADERIMP_H
#define QRX2_PROPERTYREADERIMP_H

#include "ElementImp.h"
#include "QRX2_PropertyReader.h"

namespace QRX2 {

// Holds nothing between calls; each read builds its own tree and hands it over whole.
class PropertyReaderImp : public ElementImp<PropertyReader, id_PropertyReader> {
public:
    explicit PropertyReaderImp(Core* core) : ElementImp(core) {}

    int readXMLFile(const char* path, PropertySet** out) override;
    int readTableFile(const char* path, PropertySet** out) override;

private:
    ~PropertyReaderImp() override {}
};

} // namespace QRX2

#endif
