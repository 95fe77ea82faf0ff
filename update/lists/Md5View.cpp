#include "update/lists/Md5View.h"

#include <cstring>
#include <cwchar>

namespace {

const uint8_t kNotDigit = 0xFF;
const uint8_t kLowerLetter = 0x10;
const uint8_t kUpperLetter = 0x20;

// Per ASCII character: the value of the digit it is, with the mark of its
// case for a letter, or kNotDigit. Read looks up every character of a hundred
// thousand MD5s on every launch, where a chain of range tests would branch on each.
struct DigitTable {
    uint8_t of[128];
    DigitTable() {
        std::memset(of, kNotDigit, sizeof of);
        for (int i = 0; i < 10; ++i) of['0' + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 6; ++i) {
            of['a' + i] = static_cast<uint8_t>((10 + i) | kLowerLetter);
            of['A' + i] = static_cast<uint8_t>((10 + i) | kUpperLetter);
        }
    }
};

const DigitTable kDigitTable;

const wchar_t* Spelling(Md5View::Form form) {
    return form == Md5View::kUpperHex ? L"0123456789ABCDEF" : L"0123456789abcdef";
}

}  // namespace

Md5View::Form Md5View::Read(std::wstring_view text, uint8_t* bytes) {
    if (text.size() != kDigits) return kText;
    uint8_t spelled[kBytes];
    uint8_t seen = 0;  // the marks of the digits read, kNotDigit among them for a non-digit
    for (size_t i = 0; i < kBytes; ++i) {
        const wchar_t high = text[2 * i];
        const wchar_t low = text[2 * i + 1];
        const uint8_t h = high < 128 ? kDigitTable.of[high] : kNotDigit;
        const uint8_t l = low < 128 ? kDigitTable.of[low] : kNotDigit;
        seen |= h | l;
        spelled[i] = static_cast<uint8_t>((h & 15) << 4 | (l & 15));
    }
    if (seen == kNotDigit) return kText;  // kNotDigit has every mark
    const uint8_t letters = seen & (kLowerLetter | kUpperLetter);
    if (letters == (kLowerLetter | kUpperLetter)) return kText;
    std::memcpy(bytes, spelled, kBytes);
    return letters == kUpperLetter ? kUpperHex : kLowerHex;
}

void Md5View::AppendTo(std::wstring* out) const {
    if (form_ == kText) {
        if (length_ != 0) out->append(text_, length_);
        return;
    }
    wchar_t digits[kDigits];
    const wchar_t* spell = Spelling(form_);
    for (size_t i = 0; i < kBytes; ++i) {
        digits[2 * i] = spell[bytes_[i] >> 4];
        digits[2 * i + 1] = spell[bytes_[i] & 15];
    }
    out->append(digits, kDigits);
}

std::wstring Md5View::str() const {
    std::wstring text;
    text.reserve(length_);
    AppendTo(&text);
    return text;
}

bool Md5View::Equals(std::wstring_view text) const {
    if (text.size() != length_) return false;
    if (form_ == kText) return length_ == 0 || std::wmemcmp(text_, text.data(), length_) == 0;
    const wchar_t* spell = Spelling(form_);
    for (size_t i = 0; i < kBytes; ++i) {
        if (text[2 * i] != spell[bytes_[i] >> 4] || text[2 * i + 1] != spell[bytes_[i] & 15]) return false;
    }
    return true;
}

bool Md5View::Equals(const Md5View& other) const {
    if (form_ != kText && other.form_ != kText) {
        return form_ == other.form_ && std::memcmp(bytes_, other.bytes_, kBytes) == 0;
    }
    if (form_ != kText) return Equals(std::wstring_view(other.text_, other.length_));
    return other.Equals(std::wstring_view(text_, length_));
}
