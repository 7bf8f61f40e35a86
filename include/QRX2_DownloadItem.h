#ifndef QRX2_DOWNLOADITEM_H
#define QRX2_DOWNLOADITEM_H

#include "QRX2_Element.h"

namespace QRX2 {

// Where a download comes from and goes to (interface_DownloadPaths; not an Element). Setters
// copy the text; null forgets it, and the matching getter then answers null.
class DownloadPaths {
public:
    virtual ~DownloadPaths() {}

    virtual TResult setURL(const char* url) = 0;
    virtual const char* getURL() = 0;
    virtual TResult setLocalPath(const char* path) = 0;
    virtual const char* getLocalPath() = 0;
    // The most bytes the download may bring: one that announces or delivers more fails, and no
    // byte beyond the limit is written. 0 (the start value) sets no limit.
    virtual void setSizeLimit(int bytes) = 0;
    virtual int getSizeLimit() = 0;
};

// Hands a finished download to the modules that show it (interface_DownloadItemLoad). The setup
// has no such modules: `load` answers Failed.
class DownloadItemLoad {
public:
    virtual ~DownloadItemLoad() {}

    virtual TResult load() = 0;
};

// One request for the background downloader. Besides its paths it carries, for clients that hand
// a finished download on, a type (setType stores it but answers Failed), a value, a flag (set on
// creation) and an attached element that the item destroys when it ends.
class DownloadItem : public Element {
protected:
    ~DownloadItem() override {}

public:
    virtual Element* getAttachedElement() = 0;
    // Takes the element over without adding a reference.
    virtual TResult setAttachedElement(Element* element) = 0;
    virtual int getValue() = 0;
    virtual void setValue(int value) = 0;
    virtual bool getFlag() = 0;
    virtual void setFlag(bool flag) = 0;
};

} // namespace QRX2

#endif
