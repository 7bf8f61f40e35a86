/*
 * Feeds one XML document, chunk by chunk, to an Expat parser and passes what it finds to a
 * handler. Inside XML_Parse the static callbacks turn the user data back into the reader, ask
 * receiver for the handler and give its result to answer. The state these share moves from not
 * started through parsing to finished, and a finished reader takes no further document. init has
 * to create the parser before the first parse, and exit frees it.
 */
#include "SAXXMLReaderImp.h"

#include <type_traits>

#include <expat.h>

static_assert(std::is_same<XML_Char, char>::value, "Expat must hand out UTF-8 text");
static_assert(std::is_same<XML_Parser, XML_ParserStruct*>::value, "Expat's parser type changed");

namespace QRX2 {

namespace {

// Folds ASCII letters only; the bytes of other UTF-8 characters pass unchanged and so must match
// exactly.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool sameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (upper(*a) != upper(*b))
            return false;
        // Both characters are equal here, so one terminator means both strings ended. "id" against
        // "ids" already failed above, on the terminator against 'S'.
        if (!*a)
            return true;
    }
}

} // namespace

// SAXAttributeArrayImp

SAXAttributeArrayImp::SAXAttributeArrayImp(const char** attributes) : attributes(attributes) {
    // Steps over name and value pairs: {"a", "1", "b", "2", null} stops at attributes[4] with
    // count 2. A null list leaves count at 0.
    if (attributes)
        while (attributes[2 * count])
            ++count;
}

int SAXAttributeArrayImp::getAttributeCount() { return count; }

const char* SAXAttributeArrayImp::getAttributeName(int index) {
    return index >= 0 && index < count ? attributes[2 * index] : nullptr;
}

const char* SAXAttributeArrayImp::getAttributeValue(int index) {
    return index >= 0 && index < count ? attributes[2 * index + 1] : nullptr;
}

// XML names are case-sensitive, so "id" and "ID" can both be present; the first in list order
// wins.
const char* SAXAttributeArrayImp::findAttributeValue(const char* name) {
    if (!name)
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (sameNoCase(attributes[2 * i], name))
            return attributes[2 * i + 1];
    return nullptr;
}

// SAXXMLReaderImp

// Each event goes on to the handler that is set at that moment.
struct SAXCallbacks {
    static void XMLCALL startElement(void* userData, const XML_Char* name,
                                     const XML_Char** attributes) {
        SAXXMLReaderImp* self = static_cast<SAXXMLReaderImp*>(userData);
        if (SAXContentHandler* h = self->receiver()) {
            // Lives on the stack for this one call, so a handler must not keep the pointer.
            SAXAttributeArrayImp view(attributes);
            self->answer(h->startElement(name, &view));
        }
    }

    static void XMLCALL endElement(void* userData, const XML_Char* name) {
        SAXXMLReaderImp* self = static_cast<SAXXMLReaderImp*>(userData);
        if (SAXContentHandler* h = self->receiver())
            self->answer(h->endElement(name));
    }

    // Expat does not end the text with a null, so length is its only bound, and one run of text
    // may arrive in several calls.
    static void XMLCALL characters(void* userData, const XML_Char* text, int length) {
        SAXXMLReaderImp* self = static_cast<SAXXMLReaderImp*>(userData);
        if (SAXContentHandler* h = self->receiver())
            self->answer(h->characters(text, length));
    }

    static void XMLCALL processingInstruction(void* userData, const XML_Char* target,
                                              const XML_Char* data) {
        SAXXMLReaderImp* self = static_cast<SAXXMLReaderImp*>(userData);
        if (SAXContentHandler* h = self->receiver())
            self->answer(h->processingInstruction(target, data));
    }
};

TResult SAXXMLReaderImp::init() {
    // No encoding name: the document's declaration decides, else Expat's default.
    parser = XML_ParserCreate(nullptr);
    if (!parser)
        return Failed;
    XML_SetUserData(parser, this);
    // Only these four: comments, CDATA boundaries, declarations and external entities must
    // produce nothing.
    XML_SetStartElementHandler(parser, SAXCallbacks::startElement);
    XML_SetEndElementHandler(parser, SAXCallbacks::endElement);
    XML_SetCharacterDataHandler(parser, SAXCallbacks::characters);
    XML_SetProcessingInstructionHandler(parser, SAXCallbacks::processingInstruction);
    return Success;
}

TResult SAXXMLReaderImp::exit() {
    if (parser)
        XML_ParserFree(parser);
    parser = nullptr;
    return ElementImp::exit();
}

// A handler set after the first parse call gets no startDocument.
void SAXXMLReaderImp::setContentHandler(SAXContentHandler* newHandler) { handler = newHandler; }

int SAXXMLReaderImp::getParseState() { return state; }

int SAXXMLReaderImp::parse(const char* data, int length, bool isFinal) {
    if (state == sps_Finished)
        return spr_AlreadyFinished;
    if (state == sps_NotStarted) {
        // Set before any event can arrive, because receiver drops events in every other state.
        state = sps_Parsing;
        if (handler)
            handler->startDocument();
    }
    // A chunk that cannot be real counts as bad XML rather than reaching the parser.
    if (length < 0 || (!data && length > 0)) {
        state = sps_Finished;
        return spr_Error;
    }
    // A stop requested by the handler also ends up here, since Expat then reports an error: parse
    // returns spr_Error and endDocument is not called.
    if (XML_Parse(parser, data, length, isFinal ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
        state = sps_Finished;
        XML_Error code = XML_GetErrorCode(parser);
        lastError = code;
        lastErrorText = XML_ErrorString(code);
        return spr_Error;
    }
    if (isFinal) {
        state = sps_Finished;
        if (handler)
            handler->endDocument();
    }
    return spr_Accepted;
}

SAXContentHandler* SAXXMLReaderImp::receiver() {
    // Once stopped, Expat may still deliver an event it would otherwise lose (the end of an
    // empty-element tag whose start stopped the parse); the document is over for the handler.
    return state == sps_Parsing ? handler : nullptr;
}

void SAXXMLReaderImp::answer(int result) {
    if (result == 0)
        return;
    state = sps_Finished;
    // XML_FALSE makes the stop final rather than a pause that could be resumed.
    XML_StopParser(parser, XML_FALSE);
}

} // namespace QRX2
