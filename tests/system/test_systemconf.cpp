// SystemConf against the real registry. Every test seeds its own keys with the plain Win32 API,
// in the 32- and 64-bit views as it needs them, and removes them again. The 64-bit build must
// see the registry as the 32-bit program did: its default is the 32-bit view.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreFixture.h"
#include "QRX2_RegistryKey.h"
#include "QRX2_String.h"
#include "QRX2_SystemConf.h"
#include "SystemConfImp.h"

using namespace QRX2;
using QRX2::test::CoreTest;

namespace {

const REGSAM VIEW32 = KEY_WOW64_32KEY;
const REGSAM VIEW64 = KEY_WOW64_64KEY;

struct Root {
    HKEY key;
    const char* base; // parent of every test's own key
};
const Root USER = {HKEY_CURRENT_USER, "Software\\OstrelTest"};
const Root MACHINE = {HKEY_LOCAL_MACHINE, "SOFTWARE\\OstrelTest"};

class SystemConfTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        removeSeeds();
        conf = make<SystemConfImp>(id_SystemConf);
        ASSERT_NE(conf, nullptr);
        conf->addReference();
    }

    void TearDown() override {
        if (conf)
            release(conf);
        if (text)
            release(text);
        removeSeeds();
        CoreTest::TearDown();
    }

    // The test's own key path below the root's base, e.g. "Software\\OstrelTest\\Views".
    std::string path(const Root& root, const char* sub = nullptr) const {
        std::string p = std::string(root.base) + "\\" + name;
        if (sub)
            p += std::string("\\") + sub;
        return p;
    }

    void seed(const Root& root, REGSAM view, const char* valueName, DWORD type, const void* data,
              DWORD size, const char* sub = nullptr) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(root.key, path(root, sub).c_str(), 0, nullptr, 0,
                                  KEY_WRITE | view, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (valueName) {
            EXPECT_EQ(RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE*>(data), size),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    void seedText(const Root& root, REGSAM view, const char* valueName, const char* value,
                  const char* sub = nullptr) {
        seed(root, view, valueName, REG_SZ, value, static_cast<DWORD>(strlen(value) + 1), sub);
    }

    // The text stored under valueName in one view, or "<error N>".
    std::string stored(const Root& root, REGSAM view, const char* valueName,
                       const char* sub = nullptr) const {
        HKEY key;
        LONG error = RegOpenKeyExA(root.key, path(root, sub).c_str(), 0, KEY_READ | view, &key);
        if (error != ERROR_SUCCESS)
            return "<error " + std::to_string(error) + ">";
        char data[256] = {};
        DWORD size = sizeof data - 1;
        error = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                                 &size);
        RegCloseKey(key);
        return error == ERROR_SUCCESS ? std::string(data) : "<error " + std::to_string(error) + ">";
    }

    // Reads through the element into `text` (kept across calls) and answers the result.
    TResult read(const char* valueName) { return conf->readString(valueName, &text); }

    String* makeText(const char* value) {
        String* s = make<String>(id_String);
        s->setString(value);
        return s;
    }

    SystemConfImp* conf = nullptr;
    String* text = nullptr;
    std::string name;

private:
    void removeSeeds() {
        for (const Root& root : {USER, MACHINE})
            for (REGSAM view : {VIEW32, VIEW64}) {
                HKEY parent;
                if (RegOpenKeyExA(root.key, root.base, 0, KEY_ALL_ACCESS | view, &parent) ==
                    ERROR_SUCCESS) {
                    RegDeleteTreeA(parent, name.c_str());
                    RegCloseKey(parent);
                }
            }
    }
};

} // namespace

// The host detection reads the same key in both views and must get both answers.
TEST_F(SystemConfTest, ViewSwitchReachesEachView) {
    seedText(MACHINE, VIEW32, "Installdir", "C:\\Host32\\");
    seedText(MACHINE, VIEW64, "Installdir", "C:\\Host64\\");
    conf->setKeyPath(path(MACHINE).c_str());

    ASSERT_EQ(conf->openKey(hive_LocalMachine, true, false), Success);
    EXPECT_EQ(conf->isOpen(), 1);
    ASSERT_EQ(read("Installdir"), Success);
    EXPECT_STREQ(text->getString(), "C:\\Host32\\");

    // Reopening replaces the key: the element holds one key at a time.
    ASSERT_EQ(conf->openKey(hive_LocalMachine, true, true), Success);
    ASSERT_EQ(read("Installdir"), Success);
    EXPECT_STREQ(text->getString(), "C:\\Host64\\");

    EXPECT_EQ(conf->close(), 0);
    EXPECT_EQ(conf->isOpen(), 0);
    EXPECT_EQ(conf->close(), 0);
}

// A caller holding only a SystemConf reaches the key through RegistryKey, on the same key.
TEST_F(SystemConfTest, RegistryKeyIsTheAccessorsOwnKey) {
    SystemConf* plain = conf;
    EXPECT_EQ(plain->getInterface(interface_Void), nullptr);
    EXPECT_EQ(plain->getInterface(interface_RecordLists), nullptr);
    auto* key = getElementInterface<RegistryKey>(plain, interface_RegistryKey);
    ASSERT_NE(key, nullptr);
    seedText(USER, VIEW32, "Installdir", "C:\\Host\\");
    EXPECT_EQ(key->setKeyPath(path(USER).c_str()), Success);
    ASSERT_EQ(key->openKey(hive_CurrentUser, true, false), Success);
    EXPECT_EQ(plain->isOpen(), 1);
    ASSERT_EQ(key->readString("Installdir", &text), Success);
    EXPECT_STREQ(text->getString(), "C:\\Host\\");
    EXPECT_EQ(plain->close(), 0);
    EXPECT_EQ(plain->isOpen(), 0);
}

// Only non-empty REG_SZ text is read; a '^' name is first matched loosely against the text
// values, then read literally. A failed read leaves the text as it was.
TEST_F(SystemConfTest, ReadRules) {
    seedText(USER, VIEW32, "Plain", "text");
    seedText(USER, VIEW32, "Empty", "");
    DWORD number = 42;
    seed(USER, VIEW32, "Number", REG_DWORD, &number, sizeof number);
    seed(USER, VIEW32, "Expand", REG_EXPAND_SZ, "%TEMP%", 7);
    seed(USER, VIEW32, "Unterminated", REG_SZ, "abc", 3);
    seedText(USER, VIEW32, "My Value", "loose");
    seedText(USER, VIEW32, "^Literal", "caret");
    seed(USER, VIEW32, "Count", REG_DWORD, &number, sizeof number);
    conf->setKeyPath(path(USER).c_str());
    ASSERT_EQ(conf->openKey(hive_CurrentUser, true, false), Success);

    struct Case {
        const char* valueName;
        TResult result;
        const char* text; // expected text on success
    };
    const Case cases[] = {
        {"Plain", Success, "text"},
        {"PLAIN", Success, "text"}, // the registry itself ignores case
        {"Unterminated", Success, "abc"},
        {"Empty", Failed, nullptr},
        {"Number", Failed, nullptr},
        {"Expand", Failed, nullptr},
        {"Missing", Failed, nullptr},
        {"^myvalue", Success, "loose"},
        {"^\"MY VALUE\"", Success, "loose"},
        {"^ my value ", Success, "loose"},
        {"^my valu", Failed, nullptr},
        {"^Literal", Success, "caret"}, // no loose match for "Literal": read by its own name
        {"^count", Failed, nullptr},    // only text values take part in the match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valueName);
        if (text)
            text->setString("unchanged");
        TResult result = read(c.valueName);
        EXPECT_EQ(result, c.result);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text->getString(), c.result == Success ? c.text : "unchanged");
    }
}

TEST_F(SystemConfTest, HiveNumbers) {
    seedText(USER, VIEW32, "Where", "user");
    conf->setKeyPath(path(USER).c_str());
    // Numbers outside the table mean the current user.
    for (int hive : {1, 7, 9, -1}) {
        SCOPED_TRACE(hive);
        ASSERT_EQ(conf->openKey(hive, true, false), Success);
        ASSERT_EQ(read("Where"), Success);
        EXPECT_STREQ(text->getString(), "user");
    }
    EXPECT_EQ(conf->openKey(hive_LocalMachine, true, false), FileNotFound);
    EXPECT_EQ(conf->openKey(hive_Users, true, false), FileNotFound);
}

TEST_F(SystemConfTest, FailedOpens) {
    // No key path: nothing is opened.
    EXPECT_EQ(conf->openKey(hive_CurrentUser, true, false), Failed);
    EXPECT_EQ(conf->createKey(hive_CurrentUser), Failed);
    EXPECT_EQ(conf->isOpen(), 0);

    // A failed open closes the key that was open before.
    seedText(USER, VIEW32, "Value", "x");
    conf->setKeyPath(path(USER).c_str());
    ASSERT_EQ(conf->openKey(hive_CurrentUser, true, false), Success);
    conf->setKeyPath(path(USER, "Missing").c_str());
    EXPECT_EQ(conf->openKey(hive_CurrentUser, true, false), FileNotFound);
    EXPECT_EQ(conf->isOpen(), 0);

    // A key seeded in one view only is missing in the other.
    seedText(MACHINE, VIEW64, "Value", "x", "Only64");
    conf->setKeyPath(path(MACHINE, "Only64").c_str());
    EXPECT_EQ(conf->openKey(hive_LocalMachine, true, false), FileNotFound);
    EXPECT_EQ(conf->openKey(hive_LocalMachine, true, true), Success);

    // Forgetting the path makes openKey fail again.
    conf->setKeyPath(nullptr);
    EXPECT_EQ(conf->openKey(hive_CurrentUser, true, false), Failed);

    // Without an open key, reads and writes fail with the general code.
    String* value = makeText("v");
    EXPECT_EQ(conf->writeString("Value", value), Failed);
    EXPECT_EQ(read("Value"), Failed);
    release(value);
}

// Denial comes from the access rights of the open handle: under Wine a key's security
// descriptor does not keep the prefix's user out.
TEST_F(SystemConfTest, AccessDenied) {
    seedText(USER, VIEW32, "Value", "x");
    conf->setKeyPath(path(USER).c_str());

    // A key opened for writing cannot be read, neither by name nor by pattern.
    ASSERT_EQ(conf->openKey(hive_CurrentUser, false, false), Success);
    EXPECT_EQ(read("Value"), AccessDenied);
    EXPECT_EQ(read("^value"), AccessDenied);
    // ...and a key opened for reading cannot be written.
    ASSERT_EQ(conf->openKey(hive_CurrentUser, true, false), Success);
    String* value = makeText("y");
    EXPECT_EQ(conf->writeString("Value", value), AccessDenied);
    release(value);
    EXPECT_EQ(stored(USER, VIEW32, "Value"), "x");
}

// The installer records its main folder with createKey and writeString, in the view the 32-bit
// program used: a missing key is created there and nowhere else.
TEST_F(SystemConfTest, CreateAndWrite) {
    conf->setKeyPath(path(MACHINE, "Ostrel").c_str());
    ASSERT_EQ(conf->createKey(hive_LocalMachine), Success);
    EXPECT_EQ(conf->isOpen(), 1);

    String* value = makeText("C:\\Program Files\\Ostrel\\");
    EXPECT_EQ(conf->writeString("ZQ11Main", value), Success);
    EXPECT_EQ(conf->writeString("ZQ11Main", nullptr), Failed);
    EXPECT_EQ(stored(MACHINE, VIEW32, "ZQ11Main", "Ostrel"), "C:\\Program Files\\Ostrel\\");
    EXPECT_EQ(stored(MACHINE, VIEW64, "ZQ11Main", "Ostrel"),
              "<error " + std::to_string(ERROR_FILE_NOT_FOUND) + ">");

    // Creating an existing key opens it; what was written reads back the same.
    ASSERT_EQ(conf->createKey(hive_LocalMachine), Success);
    value->setString("D:\\Other\\");
    EXPECT_EQ(conf->writeString("ZQ11Main", value), Success);
    ASSERT_EQ(conf->openKey(hive_LocalMachine, true, false), Success);
    ASSERT_EQ(read("ZQ11Main"), Success);
    EXPECT_STREQ(text->getString(), "D:\\Other\\");

    // With the 64-bit view switch a write lands in the 64-bit view.
    seedText(MACHINE, VIEW64, "ZQ11Main", "old", "Ostrel");
    ASSERT_EQ(conf->openKey(hive_LocalMachine, false, true), Success);
    EXPECT_EQ(conf->writeString("ZQ11Main", value), Success);
    EXPECT_EQ(stored(MACHINE, VIEW64, "ZQ11Main", "Ostrel"), "D:\\Other\\");

    // With the 64-bit view switch a missing key is created in that view and nowhere else.
    conf->setKeyPath(path(MACHINE, "Ostrel64").c_str());
    ASSERT_EQ(conf->createKey(hive_LocalMachine, true), Success);
    EXPECT_EQ(conf->writeString("ZQ11Main", value), Success);
    EXPECT_EQ(stored(MACHINE, VIEW64, "ZQ11Main", "Ostrel64"), "D:\\Other\\");
    EXPECT_EQ(stored(MACHINE, VIEW32, "ZQ11Main", "Ostrel64"),
              "<error " + std::to_string(ERROR_FILE_NOT_FOUND) + ">");
    conf->setKeyPath(path(MACHINE, "Ostrel").c_str());

    // A string without text is written as empty text, which reads as missing.
    String* empty = make<String>(id_String);
    ASSERT_EQ(conf->createKey(hive_LocalMachine), Success);
    EXPECT_EQ(conf->writeString("Blank", empty), Success);
    EXPECT_EQ(stored(MACHINE, VIEW32, "Blank", "Ostrel"), "");
    release(empty);
    release(value);
}
