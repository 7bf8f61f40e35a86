// Reads arbitrary bytes as an XML property file, as the installer reads "install.xml", then looks
// the caption up and folds the tree into a copy of itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzCore.h"
#include "QRX2_PropertyReader.h"

using namespace QRX2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::inputFile(data, size);
    if (path.empty())
        return 0;

    Core* c = fuzz::core();
    PropertyReader* reader = c->createAs<PropertyReader>(id_PropertyReader);
    if (!reader)
        return 0;
    PropertySet* root = nullptr;
    if (reader->readXMLFile(path.c_str(), &root) == 0) {
        const char* caption = nullptr;
        if (Property* p = root->findProperty("caption"))
            p->getString(&caption);
        if (PropertySet* copy = root->clone()) {
            copy->merge(root);
            c->destroyAs(copy);
        }
        c->destroyAs(root);
    }
    c->destroyAs(reader);
    return 0;
}
