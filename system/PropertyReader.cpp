#include "PropertyReaderImp.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "PropertyImp.h"
#include "PropertySetImp.h"
#include "QRX2_BinaryStream.h"
#include "QRX2_ElementContainer.h"
#include "QRX2_SAXXMLReader.h"
#include "QRX2_StringUtil.h"

namespace QRX2 {

namespace {

// XML files go through the parser in pieces of this size, so a file is never held whole.
const int CHUNK_SIZE = 20000;

PropertySet* asSet(Element* e) {
    return static_cast<PropertySet*>(safeElementCast(e, id_PropertySet));
}

// A file opened for reading through a BinaryStream, closed and released with this object.
class InputFile {
public:
    explicit InputFile(Core* core) : core(core) {}
    ~InputFile() { core->destroyAs(file); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool open(const char* path) {
        file = core->createAs<BinaryStream>(id_BinaryStream);
        if (!file || file->setFileName(path) != Success)
            return false;
        stream = getElementInterface<Stream>(file, interface_Stream);
        return stream && stream->setOpenMode(som_Read) == Success && stream->open() == Success;
    }

    Stream* stream = nullptr;

private:
    Core* core;
    BinaryStream* file = nullptr;
};

// The handler of one XML read. Open sets are kept on a stack in a container (on the heap,
// however deep the file nests them); the top is the last entry.
class XMLReader : public SAXContentHandler {
public:
    explicit XMLReader(Core* core) : core(core) {}
    ~XMLReader() override;
    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    bool init();
    int parse(const char* data, int length, bool isFinal) {
        return sax->parse(data, length, isFinal);
    }
    // The last top-level set with one more reference for the caller, or null.
    PropertySet* handOverRoot() { return elementAddRef(root); }

    int startDocument() override { return 0; }
    int endDocument() override { return 0; }
    int startElement(const char* name, SAXAttributeArray* attributes) override;
    int endElement(const char* name) override;
    int processingInstruction(const char*, const char*) override { return 0; }
    int characters(const char*, int) override { return 0; }

private:
    bool is(const char* name, const char* wanted) { return util->compareNoCase(name, wanted) == 0; }
    PropertySet* top();
    int openSet(SAXAttributeArray* attributes);
    int addProperty(SAXAttributeArray* attributes);
    // Only an element that cannot be created stops the document: a set missing from the stack
    // would make its end tag close its parent instead.
    int fail() { return 1; }

    Core* core;
    StringUtil* util = nullptr;
    SAXXMLReader* sax = nullptr;
    ElementContainer* stack = nullptr;
    Iterator* stackTop = nullptr;
    PropertySet* root = nullptr;
};

bool XMLReader::init() {
    util = elementAddRef(core->createAs<StringUtil>(id_StringUtil));
    sax = elementAddRef(core->createAs<SAXXMLReader>(id_SAXXMLReader));
    stack = elementAddRef(core->createAs<ElementContainer>(id_ElementContainer));
    if (!util || !sax || !stack)
        return false;
    sax->setContentHandler(this);
    stackTop = stack->getIterator(eam_ReadAndWrite, nullptr);
    return stackTop != nullptr;
}

XMLReader::~XMLReader() {
    if (stackTop)
        stack->releaseIterator(stackTop);
    core->destroyAs(stack);
    core->destroyAs(sax);
    core->destroyAs(util);
    core->destroyAs(root);
}

PropertySet* XMLReader::top() {
    if (stackTop->getCount() == 0)
        return nullptr;
    stackTop->end();
    return asSet(stackTop->current());
}

int XMLReader::startElement(const char* name, SAXAttributeArray* attributes) {
    if (is(name, "propertyset"))
        return openSet(attributes);
    if (is(name, "property"))
        return addProperty(attributes);
    // Anything else is looked through: what it holds is still read.
    return 0;
}

int XMLReader::endElement(const char* name) {
    if (is(name, "propertyset") && stackTop->getCount() > 0) {
        stackTop->end();
        stackTop->erase();
    }
    return 0;
}

int XMLReader::openSet(SAXAttributeArray* attributes) {
    PropertySet* set = core->createAs<PropertySet>(id_PropertySet);
    if (!set)
        return fail();
    if (set->setName(attributes->findAttributeValue("name")) != Success) {
        core->destroyAs(set);
        return fail();
    }
    if (PropertySet* parent = top()) {
        if (appendSet(parent, set) != Success) {
            core->destroyAs(set);
            return fail();
        }
    } else {
        // A later top-level set replaces the earlier one, which nothing else holds any more.
        core->destroyAs(root);
        root = elementAddRef(set);
    }
    return stackTop->append(set) == Success ? 0 : fail();
}

int XMLReader::addProperty(SAXAttributeArray* attributes) {
    const char* name = attributes->findAttributeValue("name");
    const char* type = attributes->findAttributeValue("type");
    const char* value = attributes->findAttributeValue("value");
    PropertySet* parent = top();
    if (!name || !type || !value || !parent)
        return 0;

    Property* property = core->createAs<Property>(id_Property);
    if (!property)
        return fail();
    bool stored = property->setName(name) == Success;
    // An unknown type or an unreadable number leaves the property without value, but present.
    if (is(type, "integer")) {
        int number = 0;
        if (util->parseInt(value, &number) == 0)
            property->setInteger(number);
    } else if (is(type, "float")) {
        float number = 0;
        if (util->parseFloat(value, &number) == 0)
            property->setFloat(number);
    } else if (is(type, "string")) {
        stored = stored && property->setString(value) == 0;
    }
    if (!stored || appendProperty(parent, property) != Success) {
        core->destroyAs(property);
        return fail();
    }
    return 0;
}

bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

bool isQuote(char c) { return c == '"' || c == '\''; }

// The quoted texts of the header line, left to right, at most `columns` of them.
std::vector<std::string> columnNames(const char* header, size_t length, size_t columns) {
    std::vector<std::string> names;
    for (size_t i = 0; i < length && names.size() < columns; ++i) {
        if (!isQuote(header[i]))
            continue;
        const void* close = std::memchr(header + i + 1, header[i], length - i - 1);
        // A quote without its partner names nothing; the scan goes on behind it.
        if (!close)
            continue;
        size_t end = static_cast<size_t>(static_cast<const char*>(close) - header);
        names.emplace_back(header + i + 1, end - i - 1);
        i = end;
    }
    return names;
}

// The text of one table file and its column names, kept for the rows that have not yet built
// their properties. Reading a file costs a row set per line and nothing per cell: a property and
// a value string per cell took a hundred and more times the file's size in memory, since a line
// of bare commas is a row of as many cells. Each row builds its cells from its line when they are
// first asked for and then lets go; the text goes with the last row that still needs it.
class TableText : public PropertySource {
public:
    TableText(std::unique_ptr<char[]> text, size_t columns)
        : text(std::move(text)), columns(columns) {}

    // The column names as String elements, shared by the properties of every row (a null entry
    // for an unnamed column).
    bool nameColumns(Core* core, const std::vector<std::string>& texts) {
        for (const std::string& t : texts) {
            String* name = nullptr;
            if (QRX2::setString(core, name, t.c_str()) != Success)
                return false;
            names.push_back(name);
        }
        return true;
    }

    // One property per column, in column order, filled from the comma-separated cells of the
    // line. Quotes protect no commas; a cell longer than two characters loses a surrounding pair
    // of matching quotes; cells beyond the columns are dropped, columns beyond the cells keep no
    // value.
    TResult build(ElementContainer* into, uint32_t offset, uint32_t length) override {
        Core* core = Core::getCorePointer();
        Iterator* it = core ? into->getIterator(eam_ReadAndWrite, nullptr) : nullptr;
        if (!it)
            return Failed;
        const char* line = text.get() + offset;
        size_t cursor = 0;
        bool cellsLeft = true;
        bool ok = true;
        for (size_t column = 0; ok && column < columns; ++column) {
            Property* property = core->createAs<Property>(id_Property);
            if (!property) {
                ok = false;
                break;
            }
            static_cast<PropertyImp*>(property)->shareName(column < names.size() ? names[column]
                                                                                 : nullptr);
            if (it->append(property) != Success) {
                core->destroyAs(property);
                ok = false;
                break;
            }
            if (!cellsLeft)
                continue;
            const void* comma = std::memchr(line + cursor, ',', length - cursor);
            size_t end = comma ? static_cast<size_t>(static_cast<const char*>(comma) - line) : length;
            std::string cell(line + cursor, end - cursor);
            if (cell.size() > 2 && isQuote(cell.front()) && cell.back() == cell.front())
                cell = cell.substr(1, cell.size() - 2);
            ok = property->setString(cell.c_str()) == 0;
            cursor = end + 1;
            cellsLeft = comma != nullptr;
        }
        into->releaseIterator(it);
        return ok ? Success : Failed;
    }

private:
    ~TableText() override {
        for (String* name : names)
            if (name)
                name->remReference();
    }

    std::unique_ptr<char[]> text;
    size_t columns;
    std::vector<String*> names;
};

// The table form over the whole file text (size bytes, NUL behind them), which the rows keep;
// null on failure.
PropertySet* buildTable(Core* core, StringUtil* util, std::unique_ptr<char[]> file, size_t size) {
    const char* text = file.get();
    const void* cr = std::memchr(text, '\r', size);
    size_t headerLength = cr ? static_cast<size_t>(static_cast<const char*>(cr) - text) : size;
    size_t columns = 1;
    for (size_t i = 0; i < headerLength; ++i)
        if (text[i] == ',')
            ++columns;
    std::vector<std::string> columnTexts = columnNames(text, headerLength, columns);
    TableText* source = new (std::nothrow) TableText(std::move(file), columns);
    if (!source)
        return nullptr;
    // Held for the read; the rows made from it hold it on.
    source->hold();
    struct Release {
        TableText* source;
        ~Release() { source->drop(); }
    } release{source};
    if (!source->nameColumns(core, columnTexts))
        return nullptr;
    // The header is expected to end in CR LF; a file without CR is a header alone.
    size_t pos = cr ? headerLength + 2 : size;
    if (pos > size)
        pos = size;

    PropertySet* table = core->createAs<PropertySet>(id_PropertySet);
    if (!table)
        return nullptr;
    int rows = 0;
    while (pos < size) {
        size_t start = pos;
        size_t end = start;
        while (end < size && !isLineEnd(text[end]))
            ++end;
        // The bytes through the line end; a last line without one counts a byte less.
        size_t counted = end < size ? end - start + 1 : end - start - 1;
        pos = end;
        while (pos < size && isLineEnd(text[pos]))
            ++pos;
        // Too short a line (above all an empty one) cannot be a row.
        if (counted + 1 <= columns)
            continue;
        // Wide enough for any int, so row numbers beyond five digits stay whole.
        char name[16] = "ROLL";
        util->formatInt(rows, name + 4, static_cast<int>(sizeof name) - 5);
        PropertySet* row = PropertySetImp::createDeferred(name, source, static_cast<uint32_t>(start),
                                                          static_cast<uint32_t>(end - start));
        if (!row || appendSet(table, row) != Success) {
            if (row)
                core->destroyAs(row);
            core->destroyAs(table);
            return nullptr;
        }
        ++rows;
    }
    char digits[12] = {};
    util->formatInt(rows, digits, static_cast<int>(sizeof digits) - 1);
    if (table->setName(digits) != Success)
        core->destroyAs(table);
    return table;
}

} // namespace

int PropertyReaderImp::readXMLFile(const char* path, PropertySet** out) {
    Core* core = Core::getCorePointer();
    if (!out || !core)
        return 1;
    InputFile input(core);
    if (!input.open(path))
        return 1;
    XMLReader reader(core);
    if (!reader.init())
        return 1;
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[CHUNK_SIZE]);
    if (!chunk)
        return 1;
    for (;;) {
        int got = input.stream->read(chunk.get(), CHUNK_SIZE);
        if (got < 0)
            got = 0;
        // A file whose size is a multiple of the chunk ends with an empty final chunk.
        bool isFinal = got < CHUNK_SIZE;
        if (reader.parse(chunk.get(), got, isFinal) != 0)
            return 1;
        if (isFinal)
            break;
    }
    PropertySet* root = reader.handOverRoot();
    if (!root)
        return 1;
    *out = root;
    return 0;
}

int PropertyReaderImp::readTableFile(const char* path, PropertySet** out) {
    Core* core = Core::getCorePointer();
    if (!out || !core)
        return 1;
    InputFile input(core);
    int size = 0;
    if (!input.open(path) || input.stream->getSize(&size) != Success || size <= 0)
        return 1;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!text || input.stream->read(text.get(), size) != size)
        return 1;
    text[static_cast<size_t>(size)] = '\0';

    StringUtil* util = static_cast<StringUtil*>(getSharedElement(core, id_StringUtil, 0));
    if (!util)
        return 1;
    PropertySet* table = buildTable(core, util, std::move(text), static_cast<size_t>(size));
    core->destroyAs(util);
    if (!table)
        return 1;
    *out = elementAddRef(table);
    return 0;
}

} // namespace QRX2
