// Reads arbitrary bytes as a comma-separated property table and shows every cell as text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzCore.h"
#include "QRX2_PropertyReader.h"

using namespace QRX2;

// Two nested iterators walk the rows and their cells. Each is released before the object it came
// from is left or destroyed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::inputFile(data, size);
    if (path.empty())
        return 0;

    Core* c = fuzz::core();
    PropertyReader* reader = c->createAs<PropertyReader>(id_PropertyReader);
    String* text = c->createAs<String>(id_String);
    if (reader && text) {
        text->addReference();
        PropertySet* table = nullptr;
        // Zero means success here, and only then is the table used and destroyed.
        if (reader->readTableFile(path.c_str(), &table) == 0) {
            Iterator* rows = table->getPropertySetIterator(eam_ReadOnly, nullptr);
            for (rows ? rows->begin() : void(); rows && !rows->isEnd(); rows->next()) {
                // static_cast checks nothing itself, so the element's type is tested first and a
                // mismatch skips the row.
                Element* e = safeElementCast(rows->current(), id_PropertySet);
                PropertySet* row = static_cast<PropertySet*>(e);
                Iterator* cells = row ? row->getPropertyIterator(eam_ReadOnly) : nullptr;
                for (cells ? cells->begin() : void(); cells && !cells->isEnd(); cells->next())
                    if (Element* cell = safeElementCast(cells->current(), id_Property))
                        static_cast<Property*>(cell)->getValueAsString(text);
                if (cells)
                    row->releasePropertyIterator(cells);
            }
            if (rows)
                table->releasePropertySetIterator(rows);
            c->destroyAs(table);
        }
    }
    // Cleanup lies outside the success branches, because the core outlives this input and
    // leftovers would pile up over a long run.
    c->destroyAs(text);
    c->destroyAs(reader);
    return 0;
}
