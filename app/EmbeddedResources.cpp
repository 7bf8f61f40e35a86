// The setup's own resources written out, and the install property files read.

#include "InstallerApp.h"

#include "QRX2_BinaryStream.h"
#include "QRX2_PropertyReader.h"
#include "QRX2_SystemApp.h"
#include "SetupSupport.h"

namespace QRX2 {

using namespace setup;

// Answers 0 only when the resource was found, written in full and the file closed without error;
// everything else is 1.
int InstallerApp::extractResource(const char* path, const char* name, const char* type,
                                  unsigned minSize) {
    Core* core = Core::getCorePointer();
    BinaryStream* file = core ? core->createAs<BinaryStream>(id_BinaryStream) : nullptr;
    if (!file)
        return 1;
    Stream* stream = getElementInterface<Stream>(file, interface_Stream);
    // The name and the mode are set before the open, and the first failure skips the rest, so only
    // the element has to be destroyed here.
    if (!path || !stream || file->setFileName(path) != Success ||
        stream->setOpenMode(2) != Success || stream->open() != Success) {
        core->destroyAs(file);
        return 1;
    }
    DWORD size = 0;
    const void* bytes = findResource(name, type, &size);
    int answer = 1;
    // The size must exceed minSize, not just reach it. The upper bound keeps the cast to int from
    // turning negative, and a short write counts as failure.
    if (bytes && size > minSize && size <= 0x7FFFFFFF &&
        stream->write(bytes, static_cast<int>(size)) == static_cast<int>(size))
        answer = 0;
    // The close cuts the file at what was written; a failed close leaves it incomplete.
    if (stream->close() != Success)
        answer = 1;
    core->destroyAs(file);
    return answer;
}

// The property reader takes a path, so the resource goes through a file in the private temp
// folder. A failure before the read leaves properties and propertiesEmbedded as they were.
int InstallerApp::loadEmbeddedProperties() {
    TextElement path;
    if (!path.join(privateTempPath(), "install.xml"))
        return 1;
    if (extractResource(path.c_str(), "IDR_INSTALLINFO", "INSTALL", MinResourceSize) != 0)
        return 1;
    properties = readPropertyFile(path.c_str());
    propertiesEmbedded = properties != nullptr;
    return properties ? 0 : 1;
}

// Reads install.xml from the application folder and clears propertiesEmbedded even when the read
// yields nothing.
int InstallerApp::loadLocalProperties() {
    SystemApp* app = systemApp();
    TextElement path;
    if (!app || !path.join(app->getApplicationPath(), "install.xml"))
        return 1;
    properties = readPropertyFile(path.c_str());
    propertiesEmbedded = false;
    return properties ? 0 : 1;
}

PropertySet* InstallerApp::readPropertyFile(const char* path) {
    Core* core = Core::getCorePointer();
    PropertyReader* reader = core ? core->createAs<PropertyReader>(id_PropertyReader) : nullptr;
    if (!reader)
        return nullptr;
    PropertySet* set = nullptr;
    // The call's own result is not looked at: set stays null unless the reader hands one out. The
    // set is used after the reader is destroyed.
    reader->readXMLFile(path, &set);
    core->destroyAs(reader);
    return set;
}

} // namespace QRX2
