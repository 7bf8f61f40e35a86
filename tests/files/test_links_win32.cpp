// The Windows backend's verdict on an entry that a walk opened without following it. Windows
// shows such a link by its reparse attribute alone: opened so, a link's final path is its own.
// Wine's handles never carry the attribute (its links show by their final paths), so no link a
// test can make under Wine reaches this part of the verdict: it is tried here on the facts a
// handle would give.

#include <gtest/gtest.h>

#include <windows.h>

#include "win32/links_win32.h"

using namespace QRX2::os::links;

TEST(LinksWin32, AReparseAttributeIsALinkWhereverTheEntrySits) {
    const DWORD Folder = FILE_ATTRIBUTE_DIRECTORY, File = FILE_ATTRIBUTE_ARCHIVE,
                Reparse = FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        const char* what;
        DWORD attributes;
        const char* finalPath;
        EntryKind kind;
        Verdict verdict;
    };
    const Case cases[] = {
        {"a junction where it was asked for", Folder | Reparse, "C:\\a\\b", ek_Folder, v_Link},
        {"a file link where it was asked for", File | Reparse, "C:\\a\\b", ek_File, v_Link},
        {"a link of either kind", Folder | Reparse, "C:\\a\\b", ek_Any, v_Link},
        {"a folder", Folder, "C:\\a\\b", ek_Folder, v_Plain},
        {"a file", File, "C:\\a\\b", ek_File, v_Plain},
        {"a file where a folder was asked for", File, "C:\\a\\b", ek_Folder, v_OtherKind},
        {"a folder somewhere else", Folder, "C:\\x\\b", ek_Folder, v_Elsewhere},
        {"a folder in another case", Folder, "C:\\a\\B", ek_Any, v_Elsewhere},
        {"a folder whose final path is not known", Folder, "", ek_Any, v_Elsewhere},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judgeEntry(c.attributes, c.finalPath, "C:\\a\\b", c.kind), c.verdict) << c.what;
}
