#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/lists/CdnResourceList.h"
#include "update/lists/Md5Text.h"
#include "update/lists/Md5View.h"

namespace {

const std::wstring kLower = L"0123456789abcdef0123456789abcdef";
const std::wstring kUpper = L"0123456789ABCDEF0123456789ABCDEF";

// Texts of every form, some a case or a character apart.
const std::vector<std::wstring>& Texts() {
    static const std::vector<std::wstring> texts = {
        kLower,
        kUpper,
        L"0123456789abcdef0123456789abcdee",  // one digit apart from kLower
        L"0123456789abcdef0123456789abcdeF",  // one letter's case apart: mixed
        L"0123456789ABCDEF0123456789abcdef",  // mixed
        std::wstring(32, L'7'),               // no letter
        L"0123456789abcdef0123456789abcdeg",  // not a digit
        L"old tag",
        std::wstring(),
    };
    return texts;
}

// A CDN list holding each of Texts() as the MD5 of the entry named by its index.
void FillList(CdnResourceList* list) {
    std::vector<ResoureConfigInfo> entries;
    for (size_t i = 0; i < Texts().size(); ++i) entries.push_back(ResoureConfigInfo{std::to_wstring(i), Texts()[i]});
    list->Assign(entries, L"");
}

Md5View ListedMd5(const CdnResourceList& list, size_t index) {
    CdnListEntry entry;
    EXPECT_TRUE(list.Find(std::to_wstring(index), &entry)) << index;
    return entry.md5;
}

}  // namespace

TEST(Md5View, ReadGivesEachTextOneForm) {
    struct Case {
        std::wstring text;
        Md5View::Form form;
    };
    // Characters beyond ASCII whose low byte is a digit or a letter are no digits.
    const Case cases[] = {
        {kLower, Md5View::kLowerHex},
        {kUpper, Md5View::kUpperHex},
        {std::wstring(32, L'7'), Md5View::kLowerHex},
        {L"0123456789abcdef0123456789abcdeF", Md5View::kText},
        {L"0123456789abcdef0123456789abcdeg", Md5View::kText},
        {L"\u01300123456789abcdef0123456789abcde", Md5View::kText},
        {L"0123456789abcdef0123456789abcde\u0161", Md5View::kText},
        {L"0123456789abcdef0123456789abcde\uff10", Md5View::kText},
        {kLower.substr(1), Md5View::kText},
        {kLower + L"0", Md5View::kText},
        {L"", Md5View::kText},
    };
    for (const Case& c : cases) {
        uint8_t bytes[Md5View::kBytes] = {};
        EXPECT_EQ(c.form, Md5View::Read(c.text, bytes)) << c.text;
        const Md5View view = c.form == Md5View::kText ? Md5View::OfText(c.text) : Md5View::OfBytes(bytes, c.form);
        EXPECT_EQ(c.text, view.str()) << c.text;
    }
    uint8_t bytes[Md5View::kBytes];
    ASSERT_EQ(Md5View::kUpperHex, Md5View::Read(L"00112233445566778899AABBCCDDEEFF", bytes));
    for (size_t i = 0; i < Md5View::kBytes; ++i) EXPECT_EQ(static_cast<int>(0x11 * i), bytes[i]) << i;
}

TEST(Md5View, AListGivesBackEveryTextExactly) {
    CdnResourceList list;
    FillList(&list);
    ASSERT_EQ(Texts().size(), list.Size());
    for (size_t i = 0; i < Texts().size(); ++i) {
        const std::wstring& text = Texts()[i];
        const Md5View md5 = ListedMd5(list, i);
        EXPECT_EQ(text, md5.str());
        EXPECT_EQ(text.size(), md5.size());
        EXPECT_EQ(text.empty(), md5.empty());
        std::wstring appended = L"a=";
        md5.AppendTo(&appended);
        EXPECT_EQ(L"a=" + text, appended);
        // Taken over by an installed list: as the text would be.
        Md5Text installed(L"earlier");
        installed.assign(md5);
        EXPECT_EQ(text, installed.str());
        EXPECT_TRUE(installed.Equals(text));
        EXPECT_TRUE(installed.Equals(Md5Text(text).View()));
        // A mixed-case or other text stays text; one-case digits are held as bytes.
        uint8_t bytes[Md5View::kBytes];
        EXPECT_EQ(Md5View::Read(text, bytes), md5.form()) << text;
    }
}

TEST(Md5View, EqualsOnlyTheSameCharacters) {
    // Every form against every form, seen in a CDN list, held installed and
    // seen as plain text (which may spell bytes): equal exactly when the texts are.
    CdnResourceList list;
    FillList(&list);
    for (size_t i = 0; i < Texts().size(); ++i) {
        const Md5View listed = ListedMd5(list, i);
        const Md5View plain = Md5View::OfText(Texts()[i]);
        for (size_t j = 0; j < Texts().size(); ++j) {
            const bool same = i == j;
            const Md5Text installed(Texts()[j]);
            EXPECT_EQ(same, installed.Equals(listed)) << Texts()[j] << L" vs " << Texts()[i];
            EXPECT_EQ(same, installed.Equals(Md5Text(Texts()[i]).View())) << Texts()[j] << L" vs " << Texts()[i];
            EXPECT_EQ(same, installed.Equals(plain)) << Texts()[j] << L" vs " << Texts()[i];
            EXPECT_EQ(same, plain.Equals(installed.View())) << Texts()[j] << L" vs " << Texts()[i];
            EXPECT_EQ(same, listed.Equals(Texts()[j])) << Texts()[j] << L" vs " << Texts()[i];
            EXPECT_EQ(same, installed.View().Equals(Texts()[i])) << Texts()[j] << L" vs " << Texts()[i];
        }
    }
}
