#ifndef QRX2_PORTABLECLASSHEADERS_H
#define QRX2_PORTABLECLASSHEADERS_H

// The implementation headers of the classes listed in PortableClasses.inc.

#include "ArchiveEntryImp.h"
#include "ArchiveImp.h"
#include "BinaryStreamImp.h"
#include "BufferImp.h"
#include "CompressDeviceImp.h"
#include "CompressStreamImp.h"
#include "ElementContainerImp.h"
#include "ElementIteratorImp.h"
#include "FileFuncImp.h"
#include "FilePathImp.h"
#include "FileSystemIteratorImp.h"
#include "ListImp.h"
#include "MemoryProfileImp.h"
#include "MemoryStreamImp.h"
#include "PropertyImp.h"
#include "PropertyReaderImp.h"
#include "PropertySetImp.h"
#include "SAXXMLReaderImp.h"
#include "StaticElementArrayImp.h"
#include "StringImp.h"
#include "StringUtilImp.h"
#include "SystemTimeImp.h"
#include "UninstallerImp.h"

#endif
