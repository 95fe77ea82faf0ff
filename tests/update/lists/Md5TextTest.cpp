/*
 * Checks that Md5Text gives back exactly the text it was built from, in every form, through
 * copies, moves, assignments and clear. It also checks that == and != compare it character for
 * character with a plain wstring.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "update/lists/Md5Text.h"

namespace {

// 32 hex digits in one case each: the forms Md5Text may keep as bytes, so both cases must still
// read back as written.
const std::wstring kLower = L"0123456789abcdef0123456789abcdef";
const std::wstring kUpper = L"0123456789ABCDEF0123456789ABCDEF";

}  // namespace

TEST(Md5Text, HoldsAnyTextAsItStands) {
    // MD5 digits in either case are held as their bytes, everything else as
    // text: each reads back exactly, through copies, moves and assignments.
    const std::wstring mixed = L"0123456789abcdef0123456789ABCDEF";
    // Each text just misses the 32-digit form in one way: empty, one character, mixed case, no
    // letters, 31 or 33 digits, a "g", a character beyond ASCII, or 300 such characters.
    for (const std::wstring& text :
         {std::wstring(), std::wstring(L"1"), kLower, kUpper, mixed, std::wstring(32, L'7'), kLower.substr(1),
          kLower + L"0", std::wstring(L"0123456789abcdef0123456789abcdeg"),
          std::wstring(L"0123456789abcdef012345678\u4e2d9abcdef"),
          std::wstring(300, L'\u4e2d')}) {
        Md5Text md5(text);
        EXPECT_EQ(text, md5.str());
        EXPECT_EQ(text.size(), md5.size());
        EXPECT_EQ(text.empty(), md5.empty());
        std::wstring appended = L"a=";
        md5.AppendTo(&appended);
        EXPECT_EQ(L"a=" + text, appended);
        Md5Text copy(md5);
        EXPECT_EQ(text, copy.str());
        Md5Text moved(std::move(copy));
        EXPECT_EQ(text, moved.str());
        // A moved-from Md5Text must read as empty, whatever form it held.
        EXPECT_TRUE(copy.empty());
        Md5Text assigned(L"x");
        assigned = moved;
        EXPECT_TRUE(assigned == text);
        assigned = std::move(moved);
        EXPECT_TRUE(assigned == text);
        Md5Text& same = assigned;
        // Assigning to itself through a reference must leave the held text intact.
        assigned = same;  // itself
        EXPECT_EQ(text, assigned.str());
        // clear must also drop a text held as bytes, not just the length.
        assigned.clear();
        EXPECT_TRUE(assigned.empty());
        EXPECT_EQ(L"", assigned.str());
    }
}

TEST(Md5Text, EqualsOnlyTheSameCharacters) {
    // Compared as text: another case, digit, length or a non-digit is another MD5.
    struct Case {
        std::wstring held;
        std::wstring other;
        bool equal;
    };
    // kLower against kUpper is unequal, so comparison never folds case, though both are held as
    // bytes.
    const Case cases[] = {
        {kLower, kLower, true},
        {kUpper, kUpper, true},
        {kLower, kUpper, false},
        {kUpper, kLower, false},
        {kLower, L"1123456789abcdef0123456789abcdef", false},
        {kLower, L"0123456789abcdef0123456789abcdee", false},
        {kLower, kLower.substr(0, 31), false},
        {kLower, kLower + L"0", false},
        {kLower, L"0123456789abcdef0123456789abcdeg", false},
        {L"old tag", L"old tag", true},
        {L"old tag", L"old tab", false},
        {L"", L"", true},
        {L"", kLower, false},
    };
    for (const Case& c : cases) {
        Md5Text md5(c.held);
        EXPECT_EQ(c.equal, md5 == c.other) << c.held << L" vs " << c.other;
        // != is tested with the wstring on the left, so both operand orders must exist and agree
        // with ==.
        EXPECT_EQ(!c.equal, c.other != md5) << c.held << L" vs " << c.other;
    }
}
