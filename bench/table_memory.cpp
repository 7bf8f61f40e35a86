// Reads one comma-separated property table and walks it, so that the process's peak resident
// memory can be set against the file's size (bench/table_memory.py).
// Usage: table_memory FILE [rows|cells]
//   rows   reads the table and asks every row for its name (what a caller that looks rows up by
//          name does);
//   cells  also shows every cell of every row as text (a caller that reads the whole table).

#include <cstdio>
#include <cstring>

#include "CoreImp.h"
#include "QRX2_PropertyReader.h"
#include "qrx2_os.h"

using namespace QRX2;

namespace {

PropertySet* asSet(Element* e) { return static_cast<PropertySet*>(safeElementCast(e, id_PropertySet)); }

// Rows seen and cells shown; -1 when the file was not read.
long walk(Core* core, const char* path, bool cells, long& shown) {
    PropertyReader* reader = core->createAs<PropertyReader>(id_PropertyReader);
    String* text = core->createAs<String>(id_String);
    if (!reader || !text)
        return -1;
    text->addReference();
    PropertySet* table = nullptr;
    long rows = -1;
    if (reader->readTableFile(path, &table) == 0) {
        rows = 0;
        Iterator* it = table->getPropertySetIterator(eam_ReadOnly, nullptr);
        for (it ? it->begin() : void(); it && !it->isEnd(); it->next()) {
            PropertySet* row = asSet(it->current());
            if (!row || !row->getName())
                continue;
            ++rows;
            if (!cells)
                continue;
            Iterator* cell = row->getPropertyIterator(eam_ReadOnly);
            for (cell ? cell->begin() : void(); cell && !cell->isEnd(); cell->next())
                if (Property* p = static_cast<Property*>(safeElementCast(cell->current(), id_Property)))
                    shown += p->getValueAsString(text) == 0;
            if (cell)
                row->releasePropertyIterator(cell);
        }
        if (it)
            table->releasePropertySetIterator(it);
        core->destroyAs(table);
    }
    core->destroyAs(text);
    core->destroyAs(reader);
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "rows") != 0 &&
                                 std::strcmp(argv[2], "cells") != 0)) {
        std::fprintf(stderr, "usage: table_memory FILE [rows|cells]\n");
        return 2;
    }
    CoreImp* imp = new CoreImp();
    imp->addReference();
    Core* core = imp;
    if (CoreImp::ensureThreadSlot() == -1 || !os::tlsSet(CoreImp::threadID, core) ||
        core->init() != Success) {
        std::fprintf(stderr, "table_memory: cannot start the framework\n");
        return 1;
    }
    long shown = 0;
    long rows = walk(core, argv[1], argc == 3 && std::strcmp(argv[2], "cells") == 0, shown);
    destroyCore(core);
    if (rows < 0) {
        std::fprintf(stderr, "table_memory: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%ld rows, %ld cells shown\n", rows, shown);
    return 0;
}
