// Opens arbitrary bytes as an archive file and reads every entry, as the installer does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzCore.h"
#include "QRX2_Archive.h"

using namespace QRX2;

namespace {

const std::string& scratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/qrx2-fuzz-archive-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratchFile();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }

    Core* c = fuzz::core();
    Archive* archive = c->createAs<Archive>(id_Archive);
    if (!archive)
        return 0;
    if (archive->open(path.c_str()) == Success) {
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
            if (s)
                while (s->read(chunk.data(), static_cast<int>(chunk.size())) > 0) {
                }
            archive->closeEntry();
        }
    }
    archive->close();
    c->destroyAs(archive);
    return 0;
}
