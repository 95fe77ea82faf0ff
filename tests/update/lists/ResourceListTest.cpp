/*
 * Tests how resource lists are read, written and compared. Lines of name=md5, with optional
 * folder, offset, size and category fields, are parsed into ResoureConfigInfo entries. Those
 * entries are gathered into a ResourceInfoMap or a CdnResourceList, written back as two-column
 * text, and compared local against CDN to give download and delete items. Several tests capture
 * stdout, because a duplicate name is reported there after the prefix the caller passes.
 * ReadInstalledList is checked by showing that its byte path and its decoded-text path give the
 * same formatted map.
 */
#include <gtest/gtest.h>

#include "update/lists/ResourceCompare.h"
#include "update/lists/ResourceList.h"
#include "util/TextEncoding.h"

namespace {

// Starts from an empty vector so each case sees only the entries its own text yields, since
// ParseResourceList appends to what it is given.
std::vector<ResoureConfigInfo> Parse(const std::wstring& text) {
    std::vector<ResoureConfigInfo> out;
    ParseResourceList(text, &out);
    return out;
}

// Sets only name and md5; every other field keeps the default that ResoureConfigInfo gives it.
ResoureConfigInfo Entry(const wchar_t* name, const wchar_t* md5) {
    ResoureConfigInfo e;
    e.name = name;
    e.md5 = md5;
    return e;
}

}  // namespace

// Fields are split on '=', runs of separators are skipped and each field is trimmed, so '==' or a
// leading '=' changes nothing. The offset is read as a 64-bit number that clamps at INT64_MAX. The
// size is read as a signed number and stored as uint32_t, so "-1" comes back as 4294967295 and
// "4294967296" as 2147483647. Text that is not a number gives 0, and fields after the sixth are
// dropped.
TEST(ParseResourceList, LineTable) {
    const struct {
        const wchar_t* line;
        const wchar_t* name; const wchar_t* md5; const wchar_t* folder;
        int64_t offset; uint32_t size; const wchar_t* category;
    } cases[] = {
        {L"res\\ui\\a.png=0A1B", L"res\\ui\\a.png", L"0A1B", L"", 0, 0, L""},
        {L"  b.dat = 9F = pk1 = 100 = 20 = Launcher  ", L"b.dat", L"9F", L"pk1", 100, 20, L"Launcher"},
        {L"c.dat==E1", L"c.dat", L"E1", L"", 0, 0, L""},
        {L"=c.dat=E1", L"c.dat", L"E1", L"", 0, 0, L""},
        {L"d.dat=E1= =pk2=5=6", L"d.dat", L"E1", L"", 0, 0, L""},        // a blank field ends the line
        {L"e=1=f=0=4294967296", L"e", L"1", L"f", 0, 2147483647u, L""},  // saturates
        {L"e=1=f=0=x1", L"e", L"1", L"f", 0, 0, L""},
        {L"e=1=f=0=-1", L"e", L"1", L"f", 0, 4294967295u, L""},          // parsed signed, used unsigned
        {L"e=1=f=12345678901234=7", L"e", L"1", L"f", 12345678901234LL, 7, L""},
        {L"e=1=f=99999999999999999999=7", L"e", L"1", L"f", INT64_MAX, 7, L""},
        {L"g=1=f=2=3=launcher=extra=more", L"g", L"1", L"f", 2, 3, L"launcher"},
        {L"中文\\名字.txt=AB", L"中文\\名字.txt", L"AB", L"", 0, 0, L""},
    };
    // ASSERT_EQ on the size ends the whole test before entries[0] is read from a line that gave
    // nothing.
    for (const auto& c : cases) {
        auto entries = Parse(c.line);
        ASSERT_EQ(1u, entries.size()) << c.line;
        const ResoureConfigInfo& e = entries[0];
        EXPECT_EQ(c.name, e.name) << c.line;
        EXPECT_EQ(c.md5, e.md5) << c.line;
        EXPECT_EQ(c.folder, e.remoteFolder) << c.line;
        EXPECT_EQ(c.offset, e.offset) << c.line;
        EXPECT_EQ(c.size, e.size) << c.line;
        EXPECT_EQ(c.category, e.category) << c.line;
    }
    // A line needs both a non-empty name and a non-empty md5. "==x" splits to the single field
    // "x", so it yields nothing, and so does a name with no md5.
    for (const wchar_t* skipped : {L"c.dat=", L"c.dat", L"=", L"==x"}) {
        EXPECT_TRUE(Parse(skipped).empty()) << skipped;
    }
}

// A line end with nothing before the next one is skipped, and a lone CR or LF counts as a line
// end. A line holding only blanks ends the list, so the "b=2" after it is never read.
TEST(ParseResourceList, LinesAndTheBlankLineThatEndsTheList) {
    EXPECT_EQ(2u, Parse(L"a=1\r\n\r\nb=2").size());
    EXPECT_EQ(2u, Parse(L"a=1\nb=2\r").size());
    auto cut = Parse(L"a=1\r\n   \r\nb=2");
    ASSERT_EQ(1u, cut.size());
    EXPECT_EQ(L"a", cut[0].name);
    EXPECT_TRUE(Parse(L"").empty());
    // The output is appended to, never emptied.
    std::vector<ResoureConfigInfo> out{Entry(L"x", L"0")};
    ParseResourceList(L"y=1", &out);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(L"y", out[1].name);
}

// The five names differ only by case or by prefix, which shows the map orders names by code unit,
// upper case first. FormatResourceList appends "name=md5\r\n" per entry to the text it is given
// and leaves out folder, offset, size and category. An empty map or an empty vector returns false
// and leaves the text as it was.
TEST(FormatResourceList, MapOrderIsOrdinalAndOnlyTwoColumns) {
    ResourceInfoMap map;
    ResoureConfigInfo b = Entry(L"b.txt", L"2");
    b.remoteFolder = L"pk";
    b.offset = 5;
    b.size = 6;
    b.category = L"launcher";
    for (const auto& e : {b, Entry(L"B.txt", L"1"), Entry(L"a.txt", L"3"), Entry(L"ab", L"4"), Entry(L"a", L"5")}) {
        InsertResourceEntry(&map, e, L"");
    }
    std::wstring text = L"kept";
    ASSERT_TRUE(FormatResourceList(map, &text));
    // "B.txt" comes first because 'B' is a lower code unit than 'a'. "a" sorts before "a.txt"
    // because a prefix sorts before any longer name.
    EXPECT_EQ(L"keptB.txt=1\r\na=5\r\na.txt=3\r\nab=4\r\nb.txt=2\r\n", text);

    std::wstring empty = L"kept";
    EXPECT_FALSE(FormatResourceList(ResourceInfoMap(), &empty));
    EXPECT_FALSE(FormatResourceList(std::vector<ResoureConfigInfo>(), &empty));
    EXPECT_EQ(L"kept", empty);
}

// Each case is read twice: once from the raw bytes, and once from the text that Utf8BytesToText
// gives. Both maps are then formatted, so the comparison covers their order and every entry each
// map kept.
TEST(ReadInstalledList, ItsBytesGiveWhatTheirDecodedTextGives) {
    // Well-formed UTF-8 is read a line at a time, anything else decoded whole
    // first: either way the map is the one the decoded text gives.
    const std::string cases[] = {
        "a=1\r\nb=2\r\n",
        "a=1\n\n\nb=2\r",
        "\r\n  a = 1 = pk \r\n   \r\nb=2",  // a blank line ends the list
        "\xE4\xB8\xAD\\x.txt=AB\r\nz=9",
        "b=2\r\na=1\r\nb=3",             // out of order, a name twice
        "c.dat=\r\n==x\r\nd=4",           // lines of fewer than two fields
        "",
        "a=1\r\n\xC0\xAF=2\r\nc=3",         // an overlong "/": not well-formed
        std::string("a=1\r\nb=2\0c=3", 13),  // read up to the zero byte
    };
    for (const std::string& bytes : cases) {
        ResourceInfoMap fromText, fromBytes;
        ReadInstalledList(Utf8BytesToText(bytes.data(), bytes.size()), &fromText, L"");
        ReadInstalledList(bytes, &fromBytes, L"");
        std::wstring expected, read;
        FormatResourceList(fromText, &expected);
        FormatResourceList(fromBytes, &read);
        EXPECT_EQ(expected, read) << bytes;
    }
    // The same map takes both reads, so case 4 adds to what case 3 put in. Within case 4 the first
    // "b" is kept over the later "b=3".
    ResourceInfoMap map;
    ReadInstalledList(cases[3], &map, L"");
    // Indexing the map yields the stored md5 text for that name.
    EXPECT_EQ(L"AB", map[L"\u4e2d\\x.txt"]);
    ReadInstalledList(cases[4], &map, L"");
    EXPECT_EQ(L"2", map[L"b"]);
}

// A second insert under an existing name returns false and keeps the first md5. It writes the
// prefix, the name and CR LF to stdout, converted to the ANSI code page.
TEST(InsertResourceEntry, FirstOfADuplicateNameStaysAndIsTraced) {
    ResourceInfoMap map;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(InsertResourceEntry(&map, Entry(L"e.dat", L"1"), L"CDNResourceInfo插入失败\t"));
    EXPECT_FALSE(InsertResourceEntry(&map, Entry(L"e.dat", L"2"), L"CDNResourceInfo插入失败\t"));
    std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(L"1", map[L"e.dat"]);
    // The trace is written in the ANSI code page (936): "插入失败" in GBK.
    EXPECT_EQ("CDNResourceInfo\xB2\xE5\xC8\xEB\xCA\xA7\xB0\xDC\te.dat\r\n", trace);
}

// The whole category text must match "launcher"; only letter case may differ.
TEST(IsLauncherCategory, IgnoresCaseOnly) {
    EXPECT_TRUE(IsLauncherCategory(L"launcher"));
    EXPECT_TRUE(IsLauncherCategory(L"LAUNCHER"));
    EXPECT_FALSE(IsLauncherCategory(L"launchers"));
    EXPECT_FALSE(IsLauncherCategory(L""));
}

// A name in both lists with a different md5 is Modified and carries both md5s. A name only on the
// CDN is Added and carries its folder, offset and size. A name only in the local map goes to
// deletes as Removed. Downloads come out in name order whatever order the CDN list was assigned
// in.
TEST(CompareLists, AddedModifiedRemovedInNameOrder) {
    ResourceInfoMap local;
    for (const auto& e : {Entry(L"a", L"1"), Entry(L"c", L"3"), Entry(L"d", L"ab")}) InsertResourceEntry(&local, e, L"");
    ResoureConfigInfo b = Entry(L"b", L"2");
    b.remoteFolder = L"p1";
    b.offset = 40;
    b.size = 9;
    CdnResourceList cdn;
    cdn.Assign({Entry(L"d", L"AB"), Entry(L"a", L"2"), b}, L"");  // any order
    std::vector<ResourceUpdateItem> downloads, deletes;
    CompareLists(&local, cdn, &downloads, &deletes, nullptr);
    ASSERT_EQ(3u, downloads.size());
    EXPECT_EQ(L"a", downloads[0].name);
    EXPECT_EQ(ResourceChangeKind::Modified, downloads[0].change);
    EXPECT_EQ(L"1", downloads[0].localMd5);
    EXPECT_EQ(L"2", downloads[0].cdnMd5);
    EXPECT_EQ(L"b", downloads[1].name);
    EXPECT_EQ(ResourceChangeKind::Added, downloads[1].change);
    EXPECT_EQ(L"", downloads[1].localMd5);
    EXPECT_EQ(L"p1", downloads[1].remoteFolder);
    EXPECT_EQ(40, downloads[1].offset);
    EXPECT_EQ(9u, downloads[1].size);
    EXPECT_EQ(L"d", downloads[2].name);  // md5 texts compare with case
    ASSERT_EQ(1u, deletes.size());
    EXPECT_EQ(L"c", deletes[0].name);
    EXPECT_EQ(ResourceChangeKind::Removed, deletes[0].change);
    // A removed item has only its local md5, and that md5 is reported in cdnMd5.
    EXPECT_EQ(L"3", deletes[0].cdnMd5);
}

// The callback answers whether a local file is present. "gone" has a matching md5 but no file, so
// it is downloaded as Modified and its md5 in the local map is cleared to empty.
TEST(CompareLists, AMissingLocalFileIsDownloadedAgain) {
    ResourceInfoMap local;
    InsertResourceEntry(&local, Entry(L"gone", L"1"), L"");
    InsertResourceEntry(&local, Entry(L"here", L"1"), L"");
    CdnResourceList cdn;
    cdn.Assign({Entry(L"gone", L"1"), Entry(L"here", L"1")}, L"");
    std::vector<ResourceUpdateItem> downloads, deletes;
    CompareLists(&local, cdn, &downloads, &deletes, [](std::wstring_view name) { return name == L"here"; });
    ASSERT_EQ(1u, downloads.size());
    EXPECT_EQ(L"gone", downloads[0].name);
    EXPECT_EQ(ResourceChangeKind::Modified, downloads[0].change);
    EXPECT_EQ(L"", local[L"gone"]);
    EXPECT_TRUE(deletes.empty());
}

// Assign sorts the entries by ordinal name and keeps the first entry of each name. For each
// dropped duplicate it prints the prefix and the name. Find matches names exactly, with case.
TEST(CdnResourceList, KeepsNameOrderAndTheFirstOfEachName) {
    CdnResourceList list;
    testing::internal::CaptureStdout();
    list.Assign({Entry(L"b", L"1"), Entry(L"B", L"2"), Entry(L"a", L"3"), Entry(L"b", L"4"), Entry(L"ab", L"5")},
                L"dup\t");
    EXPECT_EQ("dup\tb\r\n", testing::internal::GetCapturedStdout());
    std::vector<std::wstring> order;
    // Iteration yields CdnListEntry values; name converts to std::wstring and md5 is read through
    // str().
    for (const CdnListEntry entry : list) order.push_back(std::wstring(entry.name) + L"=" + entry.md5.str());
    // Ordinal: upper case before lower case, as version.txt's map orders them.
    EXPECT_EQ((std::vector<std::wstring>{L"B=2", L"a=3", L"ab=5", L"b=1"}), order);
    CdnListEntry found;
    ASSERT_TRUE(list.Find(L"ab", &found));
    EXPECT_EQ(L"5", found.md5.str());
    EXPECT_FALSE(list.Find(L"AB", &found));
    EXPECT_FALSE(list.Find(L"c", &found));
    list.Clear();
    EXPECT_TRUE(list.Empty());
}

// The four names come out as a3, b2, a1 and b0, so their sorted order differs from the order they
// were made in. Two of the entries share folder "p1". Each entry must still be found with its own
// folder, offset (0, 1000, 2000, 3000) and size (1 to 4).
TEST(CdnResourceList, EachEntryKeepsItsOwnPlace) {
    // Package folders are held once each, whatever order their entries come in.
    std::vector<ResoureConfigInfo> entries;
    const wchar_t* folders[] = {L"p1", L"p2", L"p1", L"a-rather-long-package-folder"};
    for (int i = 0; i < 4; ++i) {
        ResoureConfigInfo entry = Entry(i % 2 ? L"b" : L"a", L"m");
        entry.name += std::to_wstring(3 - i);
        entry.remoteFolder = folders[i];
        entry.offset = 1000 * i;
        entry.size = static_cast<uint32_t>(i + 1);
        entries.push_back(entry);
    }
    CdnResourceList list;
    list.Assign(entries, L"");
    ASSERT_EQ(4u, list.Size());
    for (const ResoureConfigInfo& entry : entries) {
        CdnListEntry found;
        ASSERT_TRUE(list.Find(entry.name, &found)) << entry.name;
        EXPECT_EQ(entry.remoteFolder, found.remoteFolder) << entry.name;
        EXPECT_EQ(entry.offset, found.offset) << entry.name;
        EXPECT_EQ(entry.size, found.size) << entry.name;
    }
}
