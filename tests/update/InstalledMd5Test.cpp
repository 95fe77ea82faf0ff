/*
 * Checks that InstalledMd5 keeps any text unchanged through construction, copy, move and both
 * kinds of assignment. The lengths tested fall below, at and above its 32-character in-place
 * limit. It also checks assigning a view of its own text and assigning itself, where source and
 * target share one buffer.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "update/InstalledMd5.h"

namespace {

// Exactly 32 characters, the in-place limit; kDigits + L"!" is the first length past it.
const std::wstring kDigits = L"0123456789ABCDEF0123456789abcdef";

}  // namespace

TEST(InstalledMd5, HoldsAnyTextAsItStands) {
    // In place up to 32 characters, on the heap beyond: the same text either way.
    for (const std::wstring& text : {std::wstring(), std::wstring(L"1"), kDigits, kDigits + L"!",
                                     std::wstring(300, L'\u4e2d')}) {
        InstalledMd5 md5(text);
        EXPECT_EQ(text, md5.str());
        InstalledMd5 copy(md5);
        EXPECT_EQ(text, copy.str());
        InstalledMd5 moved(std::move(copy));
        EXPECT_EQ(text, moved.str());
        // A moved-from holder is left empty.
        EXPECT_TRUE(copy.empty());
        InstalledMd5 assigned(L"x");
        assigned = moved;
        EXPECT_TRUE(assigned == text);
        assigned = std::move(moved);
        EXPECT_TRUE(assigned == text);
        assigned.clear();
        EXPECT_TRUE(assigned.empty());
    }
}

TEST(InstalledMd5, TakesAPieceOfItsOwnText) {
    for (const std::wstring& text : {kDigits, kDigits + kDigits}) {
        InstalledMd5 md5(text);
        // The view points into md5's own buffer while md5 is assigned from it, for a 32-character
        // in-place text and a 64-character heap text.
        md5 = std::wstring_view(md5).substr(1);
        EXPECT_EQ(text.substr(1), md5.str());
        InstalledMd5& same = md5;
        md5 = same;  // itself
        EXPECT_EQ(text.substr(1), md5.str());
    }
}
