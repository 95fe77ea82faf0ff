/*
 * Tests ReadCdnResourceList. It parses name=md5=folder=offset=size lines, with an optional
 * category, into game and launcher entries checked against CdnListTargets. On a bad line it
 * reports the fault kind, the line number counted from 1 and, in some cases, the line's text. On
 * any fault it leaves both lists empty.
 */
#include <gtest/gtest.h>

#include "update/lists/ResourceListCheck.h"
#include "util/TextEncoding.h"

namespace {

// Mixed case, yet accepted as an MD5 field by every good list here.
const wchar_t kMd5[] = L"0123456789ABCDEF0123456789abcdef";

// The game folder lies inside the launcher root, and the launcher's own files are given as full
// paths, so entries are compared as resolved paths.
CdnListTargets Targets() {
    CdnListTargets targets;
    targets.launcherRoot = L"C:\\root\\";
    targets.resourceFilesFolder = L"C:\\root\\game\\";
    targets.ownFiles = {L"C:\\root\\version.txt", L"C:\\root\\launcher_manifest.txt", L"C:\\root\\launcher.tmp"};
    return targets;
}

// name=md5=res1=offset=size, with an optional category.
std::wstring Line(const std::wstring& name, const std::wstring& offset = L"0", const std::wstring& size = L"10",
                  const std::wstring& category = L"") {
    // The category and its "=" are added only when given, since a trailing empty field is refused.
    return name + L"=" + kMd5 + L"=res1=" + offset + L"=" + size + (category.empty() ? L"" : L"=" + category) +
           L"\r\n";
}

std::wstring Repeated(const std::wstring& piece, int times) {
    std::wstring out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(CdnListCheck, AGoodListReadsWhole) {
    // Spaces around fields are trimmed and a lone "\r" ends a line. The category "Launcher" routes
    // the entry to the launcher list. 9223372036854775797 + 10 = 9223372036854775807, exactly
    // INT64_MAX. The size 4294967295 is the largest a uint32 holds.
    std::wstring text = Line(L"a.txt") + L" sub/b.bin = " + kMd5 + L" = res2 = 9223372036854775797 = 10 \r" +
                        Line(L"a.txt", L"5", L"4294967295", L"Launcher") + L"  \t \n\r\n";
    CdnListEntries entries;
    CdnListCheck check = ReadCdnResourceList(text, Targets(), &entries);
    ASSERT_EQ(CdnListFault::None, check.fault) << check.line;
    // Blank lines may end the list. a.txt twice: the launcher's and the game's are two files.
    ASSERT_EQ(2u, entries.game.Size());
    ASSERT_EQ(1u, entries.launcher.Size());
    CdnListEntry entry;
    // The name is found as written, with its forward slash.
    ASSERT_TRUE(entries.game.Find(L"sub/b.bin", &entry));
    EXPECT_EQ(kMd5, entry.md5.str());
    EXPECT_EQ(L"res2", entry.remoteFolder);
    EXPECT_EQ(INT64_MAX - 10, entry.offset);  // offset + size is exactly the largest
    EXPECT_EQ(10u, entry.size);
    ASSERT_TRUE(entries.game.Find(L"a.txt", &entry));
    EXPECT_EQ(0, entry.offset);
    ASSERT_TRUE(entries.launcher.Find(L"a.txt", &entry));
    EXPECT_EQ(4294967295u, entry.size);
    EXPECT_EQ(5, entry.offset);
}

TEST(CdnListCheck, ItsBytesReadAsUtf8ElseAsTheAnsiCodePage) {
    const std::string md5 = TextToUtf8String(kMd5);
    const std::string tail = "=" + md5 + "=res1=0=10";
    // Well-formed UTF-8 is read a line at a time; anything else is decoded whole first.
    const struct { std::string bytes; std::wstring name; CdnListFault fault; int line; std::wstring lineText; } cases[] = {
        {"a.txt" + tail + "\n\xE4\xB8\xAD.txt" + tail + "\r\n", L"\u4e2d.txt", CdnListFault::None, 0, L""},
        {"\xD6\xD0\xCE\xC4.txt" + tail + "\r\n", L"\u4e2d\u6587.txt", CdnListFault::None, 0, L""},
        {"a.txt" + tail + "\r\r\n\xE4\xB8\xAD=1\r\n", L"", CdnListFault::BlankLine, 2, L""},
        {"a.txt" + tail + "\rb.txt" + tail + "\n\xE4\xB8\xAD=1\n", L"", CdnListFault::Fields, 3, L"\u4e2d=1"},
        {"\xD6\xD0" + tail + "\r\n\xD6\xD0" + tail + "\r\n", L"", CdnListFault::Duplicate, 2,
         L"\u4e2d" + Utf8BytesToText(tail)},
    };
    for (const auto& c : cases) {
        CdnListEntries entries;
        CdnListCheck check = ReadCdnResourceList(c.bytes, Targets(), &entries);
        EXPECT_EQ(c.fault, check.fault) << c.bytes;
        EXPECT_EQ(c.line, check.line) << c.bytes;
        EXPECT_EQ(c.lineText, check.lineText) << c.bytes;
        CdnListEntry entry;
        // An entry is found only when no fault was reported.
        EXPECT_EQ(!c.name.empty(), entries.game.Find(c.name, &entry)) << c.bytes;
    }
}

TEST(CdnListCheck, OneBadLineRefusesTheList) {
    const std::wstring good = Line(L"a.txt");
    // Faults covered: extra, empty or missing fields; MD5s of the wrong length or with a
    // non-digit; numbers with signs or letters or out of range; ".." and ".drelpart" names;
    // duplicates found by folding case and slashes. Others: launcher entries naming the launcher's
    // own files, a zero size, and names too long to install. 247 + 9 = 256 characters for one
    // name. 131 × 251 + 1 = 32,882 characters is beyond the 32,767 Windows allows in a path. A
    // blank line before more entries is refused too.
    const struct { std::wstring text; CdnListFault fault; int line; } cases[] = {
        {L"<!DOCTYPE html>\r\n<html lang=\"en\">\r\n", CdnListFault::Fields, 1},
        {good + L"<html lang=\"en\">\r\n", CdnListFault::Fields, 2},
        {good + L"b.txt=" + std::wstring(kMd5).substr(0, 10), CdnListFault::Fields, 2},  // cut in the middle
        {L"b.txt=" + std::wstring(kMd5) + L"=res1=0=1=launcher=x\r\n", CdnListFault::Fields, 1},
        {L"b.txt=" + std::wstring(kMd5) + L"==0=1\r\n", CdnListFault::Fields, 1},
        {L"b.txt=" + std::wstring(kMd5) + L"=res1=0=1=\r\n", CdnListFault::Fields, 1},
        {L"b.txt=0123456789ABCDEF0123456789ABCDEG=res1=0=1\r\n", CdnListFault::Md5, 1},
        {L"b.txt=0123456789ABCDEF0123456789ABCDE=res1=0=1\r\n", CdnListFault::Md5, 1},
        {Line(L"b.txt", L"-5"), CdnListFault::Number, 1},
        {Line(L"b.txt", L"+5"), CdnListFault::Number, 1},
        {Line(L"b.txt", L"5x"), CdnListFault::Number, 1},
        {Line(L"b.txt", L"9223372036854775808", L"0"), CdnListFault::Number, 1},
        {Line(L"b.txt", L"9223372036854775797", L"11"), CdnListFault::Number, 1},  // offset + size overflows
        {Line(L"b.txt", L"0", L"-1"), CdnListFault::Number, 1},
        {Line(L"b.txt", L"0", L"4294967296"), CdnListFault::Number, 1},
        {good + Line(L"..\\evil.txt"), CdnListFault::Name, 2},
        {Line(L"a.txt.drelpart"), CdnListFault::Name, 1},
        {good + Line(L"A.TXT"), CdnListFault::Duplicate, 2},
        {Line(L"sub\\b.bin") + Line(L"SUB/b.bin"), CdnListFault::Duplicate, 2},
        {good + Line(L"game\\A.txt", L"0", L"10", L"launcher"), CdnListFault::Duplicate, 2},  // the same file
        {Line(L"version.txt", L"0", L"10", L"launcher"), CdnListFault::OwnFile, 1},
        {Line(L"Launcher.TMP", L"0", L"10", L"launcher"), CdnListFault::OwnFile, 1},
        {Line(L"launcher_manifest.txt", L"0", L"10", L"launcher"), CdnListFault::OwnFile, 1},
        // Entries that could never be installed: refused before anything is deleted.
        {good + Line(L"empty.bin", L"0", L"0"), CdnListFault::Uninstallable, 2},
        {Line(std::wstring(247, L'n')), CdnListFault::Uninstallable, 1},  // 256 characters with ".drelpart"
        {Line(std::wstring(256, L'd') + L"\\a"), CdnListFault::Uninstallable, 1},  // a folder name of 256
        {Line(Repeated(std::wstring(250, L'd') + L"\\", 131) + L"f"), CdnListFault::Uninstallable, 1},  // 32,882
        // A reader that stopped at a blank line would withdraw everything after it.
        {L"\r\n" + good, CdnListFault::BlankLine, 1},
        {good + L" \t\r\n" + Line(L"b.txt"), CdnListFault::BlankLine, 2},
    };
    for (const auto& c : cases) {
        CdnListEntries entries;
        // The game list is filled beforehand, so the check below proves a refused read empties
        // what the lists held.
        entries.game.Assign({ResoureConfigInfo{L"earlier", L"1"}}, L"");
        CdnListCheck check = ReadCdnResourceList(c.text, Targets(), &entries);
        EXPECT_EQ(c.fault, check.fault) << c.text;
        EXPECT_EQ(c.line, check.line) << c.text;
        EXPECT_TRUE(entries.game.Empty() && entries.launcher.Empty()) << c.text;  // no part of a refused list
    }
    // The game's own version.txt lands below game\ and is an ordinary resource.
    CdnListEntries entries;
    // Without the launcher category, version.txt resolves under game\, not to the root's own file.
    EXPECT_EQ(CdnListFault::None, ReadCdnResourceList(Line(L"version.txt"), Targets(), &entries).fault);
    // Deep folders beyond MAX_PATH install; a name of 246 still has room for ".drelpart".
    EXPECT_EQ(CdnListFault::None, ReadCdnResourceList(Line(std::wstring(246, L'n')), Targets(), &entries).fault);
    // Three folders of 99 characters, each with its backslash, plus "a" make 301 characters,
    // beyond MAX_PATH's 260, and it is accepted.
    EXPECT_EQ(CdnListFault::None,
              ReadCdnResourceList(Line(Repeated(std::wstring(99, L'd') + L"\\", 3) + L"a"), Targets(), &entries).fault);
}

TEST(CdnListCheck, OneFileIsOneFileWhicheverRootHoldsTheOther) {
    const struct {
        const wchar_t* launcherRoot;
        const wchar_t* gameRoot;
        std::wstring text;
        CdnListFault fault;
    } cases[] = {
        // The launcher's folder inside the game's: a game entry can land on a launcher file.
        {L"C:\\g\\bin\\", L"C:\\g\\", Line(L"x.dll", L"0", L"10", L"launcher") + Line(L"BIN/X.DLL"),
         CdnListFault::Duplicate},
        {L"C:\\g\\bin\\", L"C:\\g\\", Line(L"bin\\version.txt"), CdnListFault::OwnFile},
        // Two folders apart: the same name under each is two files.
        {L"C:\\l\\", L"D:\\g\\", Line(L"a.txt", L"0", L"10", L"launcher") + Line(L"a.txt"), CdnListFault::None},
        {L"C:\\l\\", L"D:\\g\\", Line(L"Version.txt", L"0", L"10", L"launcher"), CdnListFault::OwnFile},
        {L"C:\\l\\", L"D:\\g\\", Line(L"version.txt"), CdnListFault::None},
        // Names beyond ASCII are folded as Windows folds them.
        {L"C:\\root\\", L"C:\\root\\game\\", Line(L"\u00e4/\u03c9.bin") + Line(L"\u00c4\\\u03a9.BIN"),
         CdnListFault::Duplicate},
    };
    // The launcher root nested in the game root makes a launcher x.dll and a game BIN/X.DLL the
    // same file. It also makes game entry bin\version.txt an own file. On separate drives, equal
    // names are two files. Letters beyond ASCII that differ only in case still count as
    // duplicates.
    for (const auto& c : cases) {
        CdnListTargets targets;
        targets.launcherRoot = c.launcherRoot;
        targets.resourceFilesFolder = c.gameRoot;
        // Only version.txt under the launcher root is an own file here.
        targets.ownFiles = {targets.launcherRoot + L"version.txt"};
        CdnListEntries entries;
        EXPECT_EQ(c.fault, ReadCdnResourceList(c.text, targets, &entries).fault) << c.text;
    }
}
