/*
 * Turns the setup's argument string into a SetupOptions and writes such options back as switches.
 * parseSetupCommandLine() splits the text with splitWords(), takes the words that begin with a
 * slash through a chain of prefix tests, and checks numbers and folders before it stores them. A
 * fault does not end the parse: it goes to fault(), and the words after it are still read.
 * setupSwitchesText() relies on the same quote rules in the other direction. Target numbers index
 * the option arrays directly, so entry 0 stays unused.
 */
#include "SetupCommandLine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RemovablePath.h"
#include "SetupLog.h"

namespace QRX2 {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Shifts only a to z, whatever the locale; other bytes pass unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The part of word after prefix when word begins with it (ASCII case ignored), else null.
const char* afterPrefix(const char* word, const char* prefix) {
    for (; *prefix; ++word, ++prefix)
        if (!*word || upper(*word) != upper(*prefix))
            return nullptr;
    return word;
}

bool equalsNoCase(const char* word, const char* other) {
    const char* rest = afterPrefix(word, other);
    // Nothing may be left over: for "/Sx" the rest is "x", so it is not taken for "/S".
    return rest && !*rest;
}

// Words separated by blanks; a double quote anywhere starts or ends a stretch in which blanks
// belong to the word, and is itself dropped. False for a quote left open.
bool splitWords(const char* text, std::vector<std::string>* words) {
    std::string word;
    bool inWord = false, quoted = false;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == '"') {
            quoted = !quoted;
            // Set even when no character follows, so that a bare pair of quotes gives an empty
            // word instead of vanishing.
            inWord = true;
        } else if (isBlank(*c) && !quoted) {
            if (inWord)
                words->push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += *c;
            inWord = true;
        }
    }
    // The last word has no blank after it to end it. It is kept after an open quote as well, so
    // that its switch can still be read.
    if (inWord)
        words->push_back(word);
    return !quoted;
}

// A target number from 1 to 19 written in decimal digits only; 0 otherwise.
int targetNumber(const std::string& digits) {
    // Two digits at most keep the number at 99 or below, so the sum cannot overflow: "07" gives 7,
    // "007" gives 0.
    if (digits.empty() || digits.size() > 2)
        return 0;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    // Below TargetCount, so the result can serve as an array index. 0 is free to mean failure,
    // since no target has that number.
    return number >= 1 && number < SetupOptions::TargetCount ? number : 0;
}

const char* const LocalFolderText =
    "the folder must be a local folder (X:\\...) without \".\" or \"..\" in it";

// Keeps the first fault only: it is the one the user reads first.
void fault(std::string* error, const std::string& word, const char* why) {
    if (error->empty())
        *error = "\"" + word + "\": " + why;
}

} // namespace

bool parseSetupCommandLine(const char* commandLine, SetupOptions* options, std::string* error) {
    SetupOptions& parsed = *options;
    parsed = SetupOptions();
    std::string first;
    std::vector<std::string> words;
    // An open quote is recorded before any word is looked at, so it is the fault that gets
    // reported, with the whole command line as its word.
    if (!splitWords(commandLine, &words))
        fault(&first, commandLine ? commandLine : "", "a quote is not closed");
    for (const std::string& word : words) {
        // The hand-over's words start with '-', so once noted here they are passed over by the
        // next test and never reach the unknown-switch fault.
        if (word == HandOverWord)
            parsed.handedOver = true;
        else if (void* handle = SetupLog::handleInWord(word))
            parsed.logHandle = reinterpret_cast<uintptr_t>(handle);
        if (word.empty() || word[0] != '/')
            continue;
        const char* text = word.c_str();
        const char* rest = nullptr;
        if (equalsNoCase(text, "/S")) {
            parsed.unattended = true;
        } else if (equalsNoCase(text, "/?")) {
            parsed.usage = true;
        } else if ((rest = afterPrefix(text, "/TARGETS="))) {
            parsed.targetsGiven = true;
            // Clears what an earlier "/TARGETS=" ticked, so the last one given counts alone.
            for (int target = 0; target < SetupOptions::TargetCount; ++target)
                parsed.targets[target] = false;
            std::string list = rest;
            size_t start = 0;
            // Runs at least once, so an empty list yields an empty item and with it a fault. For
            // "1,10" the first pass takes "1" and moves start to 2; the second finds no comma,
            // takes "10" and ends the loop. A trailing comma leaves an empty item, which is
            // refused too. Targets ticked before a bad item stay ticked.
            do {
                size_t comma = list.find(',', start);
                std::string item = list.substr(start, comma == std::string::npos
                                                          ? std::string::npos
                                                          : comma - start);
                int target = targetNumber(item);
                if (!target) {
                    fault(&first, word, "targets are numbers from 1 to 19");
                    break;
                }
                parsed.targets[target] = true;
                start = comma == std::string::npos ? std::string::npos : comma + 1;
            } while (start != std::string::npos);
        } else if ((rest = afterPrefix(text, "/DIR"))) {
            // The first '=' separates, so a folder may itself contain one. In "/DIR3=C:\Tools" the
            // number is "3" and the folder "C:\Tools", which gets its closing backslash below.
            const char* equals = std::strchr(rest, '=');
            int target = equals ? targetNumber(std::string(rest, equals)) : 0;
            std::string folder = equals ? equals + 1 : "";
            if (!equals) {
                fault(&first, word, "unknown switch");
                continue;
            }
            if (!target) {
                fault(&first, word, "targets are numbers from 1 to 19");
                continue;
            }
            if (folder.empty()) {
                fault(&first, word, "the folder is missing");
                continue;
            }
            // As the dialog takes a folder: always ending in a separator.
            if (folder.back() != '\\' && folder.back() != '/')
                folder += '\\';
            // Refused before anything is written: files in such a folder could never be removed.
            if (!isRemovablePath(folder.c_str())) {
                fault(&first, word, LocalFolderText);
                continue;
            }
            // Reached only by a folder that passed the tests above: a refused one leaves a folder
            // given earlier for the same target in place, a good one replaces it.
            parsed.folders[target] = folder;
        } else if ((rest = afterPrefix(text, "/LOG="))) {
            if (!*rest)
                fault(&first, word, "the log file is missing");
            else
                parsed.logPath = rest;
        } else {
            fault(&first, word, "unknown switch");
        }
    }
    // error may be null, as the return value alone tells success. Otherwise it is overwritten,
    // with an empty string when there was no fault.
    if (error)
        *error = first;
    return first.empty();
}

std::string setupSwitchesText(const SetupOptions& options) {
    std::string text;
    auto add = [&text](const std::string& word) {
        if (!text.empty())
            text += ' ';
        text += word;
    };
    // Quotes may stand anywhere in a word and are dropped; a backslash before one stays a
    // backslash, so a folder keeps its last separator.
    auto quoted = [](const std::string& word) { return "\"" + word + "\""; };
    if (options.unattended)
        add("/S");
    if (options.targetsGiven) {
        std::string list;
        for (int target = 1; target < SetupOptions::TargetCount; ++target)
            if (options.targets[target])
                list += (list.empty() ? "" : ",") + std::to_string(target);
        // The parser refuses "/TARGETS=" without a number, so an empty list is not written.
        if (!list.empty())
            add("/TARGETS=" + list);
    }
    // A blank in a folder would split the word, so the quotes enclose the whole switch:
    // "/DIR3=C:\My Tools\" comes back from splitWords() as one word that still starts with '/'.
    for (int target = 1; target < SetupOptions::TargetCount; ++target)
        if (!options.folders[target].empty())
            add(quoted("/DIR" + std::to_string(target) + "=" + options.folders[target]));
    if (!options.logPath.empty())
        add(quoted("/LOG=" + options.logPath));
    return text;
}

// The range 1 to 19 is spelled out here and in the parser's messages, while the loops run to
// TargetCount: a change of that count needs these texts changed with it.
const char* setupUsageText() {
    return "Install.exe [/S] [/TARGETS=n,n,...] [/DIR<n>=folder] [/LOG=file] [/?]\r\n"
           "\r\n"
           "/S\tunattended: no dialog, no message box, no update check\r\n"
           "/TARGETS=1,10,19\tthe targets to install (1 to 18 the 3ds Max and VIZ\r\n"
           "\treleases, 19 the SDK); without it every detected host and\r\n"
           "\tevery target installed before (the SDK only when named or\r\n"
           "\tinstalled before)\r\n"
           "/DIR<n>=folder\tthe folder of target n, on a local drive (quotes\r\n"
           "\tallowed around it)\r\n"
           "/LOG=file\twrite a log of the run\r\n"
           "/?\tthis text\r\n"
           "\r\n"
           "Exit codes (with /S or /LOG):\r\n"
           "0\tevery chosen target installed\r\n"
           "1\tat least one chosen target failed\r\n"
           "2\tnothing to install\r\n"
           "3\tcommand-line error\r\n"
           "4\tthe setup is damaged\r\n"
           "5\tno private temporary folder could be made, or the payload\r\n"
           "\tcould not be written to it\r\n"
           "6\tnot enough free space (nothing was changed)\r\n"
           "7\tfiles to be replaced are in use (nothing was changed)\r\n";
}

} // namespace QRX2
