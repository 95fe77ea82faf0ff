/*
 * Stores an MD5 text in one of two forms. If it is 32 hexadecimal digits all in one case, it is
 * kept as 16 packed bytes plus a flag for the case; otherwise it is kept as a heap copy of its
 * characters. assign picks the form, and clear frees any heap copy and returns to empty text.
 * AppendTo, str and Equals spell the bytes back through that case's digit table, so the text reads
 * back exactly.
 */
#include "update/InstalledMd5.h"

#include <cstring>
#include <cwchar>

namespace {

const size_t kMd5Digits = 32;

// A digit's value, or -1 for a character of neither case's digits; lower and
// upper tell which letters were seen.
int DigitValue(wchar_t c, bool* lower, bool* upper) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') {
        *lower = true;
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        *upper = true;
        return c - L'A' + 10;
    }
    return -1;
}

}  // namespace

InstalledMd5& InstalledMd5::operator=(const InstalledMd5& other) {
    if (this == &other) return *this;
    // A text-form source goes through assign, which gives this object its own heap copy; a null
    // far_ with no length stands for empty.
    if (other.form_ == kText) {
        assign(std::wstring_view(other.far_ ? other.far_ : L"", other.length_));
        return *this;
    }
    clear();
    std::memcpy(digits_, other.digits_, sizeof digits_);
    length_ = other.length_;
    form_ = other.form_;
    return *this;
}

InstalledMd5& InstalledMd5::operator=(InstalledMd5&& other) noexcept {
    if (this == &other) return *this;
    clear();
    // The heap text, or the digits, change hands.
    std::memcpy(digits_, other.digits_, sizeof digits_);
    length_ = other.length_;
    form_ = other.form_;
    // The source is left as empty text, so its clear no longer frees the block now held here.
    other.length_ = 0;
    other.form_ = kText;
    return *this;
}

void InstalledMd5::assign(std::wstring_view text) {
    uint8_t digits[16];
    bool lower = false;
    bool upper = false;
    bool hex = text.size() == kMd5Digits;
    for (size_t i = 0; hex && i < kMd5Digits; ++i) {
        const int value = DigitValue(text[i], &lower, &upper);
        if (value < 0) {
            hex = false;
        } else if (i % 2 == 0) {
            digits[i / 2] = static_cast<uint8_t>(value << 4);
        } else {
            digits[i / 2] = static_cast<uint8_t>(digits[i / 2] | value);
        }
    }
    // Mixed letters, as in "aB", stay text, since one digit table could not spell both cases back.
    if (hex && !(lower && upper)) {
        clear();
        std::memcpy(digits_, digits, sizeof digits_);
        length_ = static_cast<uint32_t>(kMd5Digits);
        form_ = upper ? kUpperHex : kLowerHex;
        return;
    }
    // Copied before the old text goes: it may be where text lies.
    wchar_t* block = nullptr;
    if (!text.empty()) {
        block = new wchar_t[text.size()];
        std::wmemcpy(block, text.data(), text.size());
    }
    clear();
    far_ = block;
    length_ = static_cast<uint32_t>(text.size());
}

void InstalledMd5::clear() {
    // Only text form with characters owns a heap block; in the hex forms the union holds bytes,
    // not a pointer.
    if (form_ == kText && length_ != 0) delete[] far_;
    length_ = 0;
    form_ = kText;
    far_ = nullptr;
}

void InstalledMd5::AppendTo(std::wstring* out) const {
    if (form_ == kText) {
        if (length_ != 0) out->append(far_, length_);
        return;
    }
    const wchar_t* spell = Digits(form_);
    for (uint8_t byte : digits_) {
        // The high half is spelled first, so byte 0x3F in lower form reads "3f".
        out->push_back(spell[byte >> 4]);
        out->push_back(spell[byte & 15]);
    }
}

std::wstring InstalledMd5::str() const {
    std::wstring text;
    text.reserve(length_);
    AppendTo(&text);
    return text;
}

bool InstalledMd5::Equals(std::wstring_view text) const {
    if (text.size() != length_) return false;
    if (form_ == kText) return length_ == 0 || std::wmemcmp(far_, text.data(), length_) == 0;
    const wchar_t* spell = Digits(form_);
    for (size_t i = 0; i < sizeof digits_; ++i) {
        if (text[2 * i] != spell[digits_[i] >> 4] || text[2 * i + 1] != spell[digits_[i] & 15]) return false;
    }
    return true;
}
