/*
 * Tests ResourcePathUnder and FoldResourceName. ResourcePathUnder joins a list name onto a root
 * that ends in a backslash. It refuses any name that could resolve outside that root, or to a
 * device, a stream or a character Windows forbids in a name, and on refusal it leaves the output
 * alone. FoldResourceName upper-cases a name and turns slashes into backslashes. Every accepted
 * path is also passed through GetFullPathNameW, so the lexical rules must agree with how Windows
 * resolves the same path.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "update/lists/ResourcePath.h"
#include "util/FileUtils.h"

namespace {

// How Windows itself resolves a path: what the lexical rules must agree with.
std::wstring ResolvedByWindows(const std::wstring& path) {
    // Returns empty when the call fails or when the result would not fit the 1024-character
    // buffer. That case then shows up as a failed comparison instead of a cut path.
    wchar_t buffer[1024];
    DWORD n = ::GetFullPathNameW(path.c_str(), 1024, buffer, nullptr);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

}  // namespace

TEST(ResourcePathUnder, AcceptsNamesInsideTheRoot) {
    const struct { const wchar_t* name; const wchar_t* path; } cases[] = {
        {L"a.png", L"C:\\root\\a.png"},
        {L"res\\ui\\a.png", L"C:\\root\\res\\ui\\a.png"},
        {L"res/ui/a.png", L"C:\\root\\res\\ui\\a.png"},
        {L"中文\\名字.txt", L"C:\\root\\中文\\名字.txt"},
        {L"..a\\b..c", L"C:\\root\\..a\\b..c"},
        {L".hidden", L"C:\\root\\.hidden"},
        {L"console.txt", L"C:\\root\\console.txt"},
        {L"com10", L"C:\\root\\com10"},
        {L"a .b\\c d.e.f", L"C:\\root\\a .b\\c d.e.f"},
    };
    // Forward slashes become backslashes. Dots or spaces inside a component, and names that only
    // begin like devices ("console", "com10"), are ordinary files.
    for (const auto& c : cases) {
        std::wstring path;
        EXPECT_TRUE(ResourcePathUnder(L"C:\\root\\", c.name, &path)) << c.name;
        EXPECT_EQ(c.path, path) << c.name;
        EXPECT_EQ(c.path, ResolvedByWindows(path)) << c.name;
    }
}

TEST(ResourcePathUnder, DeepNamesGetTheLongForm) {
    const std::wstring folder(kLongPathFrom, L'd');
    std::wstring path;
    ASSERT_TRUE(ResourcePathUnder(L"C:\\root\\", folder + L"/a.bin", &path));
    EXPECT_EQ(L"\\\\?\\C:\\root\\" + folder + L"\\a.bin", path);
}

TEST(ResourcePathUnder, RefusesNamesThatLeaveTheRoot) {
    const wchar_t* names[] = {
        L"", L"..\\evil.txt", L"../evil.txt", L"a\\..\\..\\evil.txt", L"a/../b", L"..",
        L"\\evil.txt", L"/evil.txt", L"\\\\server\\share\\evil.txt", L"//server/share/x",
        L"\\\\?\\C:\\evil.txt", L"C:\\evil.txt", L"C:evil.txt", L"c:/evil.txt",
        L"a.txt:stream", L"a\\.\\b", L"a\\\\b", L"a\\", L".. \\evil.txt", L"...\\x", L"a.\\b", L"a \\b",
        L"CON", L"nul.txt", L"a\\Com1.dat", L"LPT9", L"aux .png", L"ConOut$.log", L"lpt\u00B9",
        L"a/b.DrelPart",
        L"a*b", L"a?b", L"a|b", L"a<b", L"a>b", L"a\"b", L"a\tb",
    };
    for (const wchar_t* name : names) {
        std::wstring path = L"untouched";
        EXPECT_FALSE(ResourcePathUnder(L"C:\\root\\", name, &path)) << name;
        EXPECT_EQ(L"untouched", path) << name;
    }
    std::wstring path;
    EXPECT_FALSE(ResourcePathUnder(L"C:\\root", L"a", &path));  // a root must end in a backslash
    EXPECT_FALSE(ResourcePathUnder(L"", L"a", &path));
}

TEST(FoldResourceName, FoldsAsWindowsComparesNames) {
    const struct {
        const wchar_t* name;
        const wchar_t* folded;
    } cases[] = {
        {L"res/dir/File.png", L"RES\\DIR\\FILE.PNG"},
        {L"A\\b_1-~.TXT", L"A\\B_1-~.TXT"},
        {L"stra/\u00e4\u00e9.dat", L"STRA\\\u00c4\u00c9.DAT"},  // beyond ASCII: the system's mapping
        {L"\u8230\u8239/\u03c9.bin", L"\u8230\u8239\\\u03a9.BIN"},
        {L"", L""},
    };
    // An empty name folds to an empty name.
    for (const auto& c : cases) EXPECT_EQ(c.folded, FoldResourceName(c.name)) << c.name;
}
