/*
 * Declares the element that describes one download: where it comes from, where it goes and how
 * large it may be. It only carries these values; load() transfers nothing and answers Failed. The
 * strings start as null and are made by their setters, so a getter answers null until then.
 */
#ifndef QRX2_DOWNLOADITEMIMP_H
#define QRX2_DOWNLOADITEMIMP_H

#include "ElementImp.h"
#include "QRX2_DownloadItem.h"
#include "QRX2_String.h"

namespace QRX2 {

class DownloadItemImp : public ElementImp<DownloadItem, id_DownloadItem>,
                        public DownloadPaths,
                        public DownloadItemLoad {
public:
    explicit DownloadItemImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    int getType() override { return itemType; }
    TResult setType(int type) override;
    void* getInterface(InterfaceID id) override;

    Element* getAttachedElement() override { return attached; }
    TResult setAttachedElement(Element* element) override;
    int getValue() override { return value; }
    void setValue(int newValue) override { value = newValue; }
    bool getFlag() override { return flag; }
    void setFlag(bool newFlag) override { flag = newFlag; }

    TResult setURL(const char* url) override;
    const char* getURL() override;
    TResult setLocalPath(const char* path) override;
    const char* getLocalPath() override;
    // Zero means no limit, and a negative count is stored as zero, so readers need only test for
    // more than zero.
    void setSizeLimit(int bytes) override { sizeLimit = bytes > 0 ? bytes : 0; }
    int getSizeLimit() override { return sizeLimit; }

    TResult load() override { return Failed; }

private:
    ~DownloadItemImp() override {}

    String* url = nullptr;
    String* localPath = nullptr;
    Element* attached = nullptr;
    int value = 0;
    int sizeLimit = 0;
    int itemType = 0;
    bool flag = true;
};

} // namespace QRX2

#endif
