// Opens arbitrary bytes as an archive file and reads every entry, as the installer does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzCore.h"
#include "QRX2_Archive.h"

using namespace QRX2;

// Names are gathered in a first pass and the entries read in a second, so the iterator is released
// before openEntry is first called.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::inputFile(data, size);
    if (path.empty())
        return 0;

    Core* c = fuzz::core();
    Archive* archive = c->createAs<Archive>(id_Archive);
    if (!archive)
        return 0;
    if (archive->open(path.c_str()) == Success) {
        // The answer is ignored; the call only runs the lookup against a damaged directory.
        archive->hasEntry("SDK\\include\\a.h");
        std::vector<std::string> names;
        Iterator* it = archive->getEntryIterator(eam_ReadOnly);
        for (it ? it->begin() : void(); it && !it->isEnd(); it->next())
            if (ArchiveEntry* e = static_cast<ArchiveEntry*>(safeElementCast(it->current(), id_ArchiveEntry)))
                if (e->getName())
                    names.push_back(e->getName());
        if (it)
            archive->releaseEntryIterator(it);
        std::vector<char> chunk(1024);
        for (const std::string& name : names) {
            Stream* s = archive->openEntry(name.c_str());
            // Reading goes on until a count of zero or below, so entries over 1024 bytes take
            // several rounds.
            if (s)
                while (s->read(chunk.data(), static_cast<int>(chunk.size())) > 0) {
                }
            // Also called when openEntry gave null, so closing without an open entry is exercised
            // too.
            archive->closeEntry();
        }
    }
    archive->close();
    c->destroyAs(archive);
    return 0;
}
