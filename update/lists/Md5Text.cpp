#include "update/lists/Md5Text.h"

#include <cstring>
#include <cwchar>

Md5Text& Md5Text::operator=(const Md5Text& other) {
    if (this == &other) return *this;
    assign(other.View());
    return *this;
}

Md5Text& Md5Text::operator=(Md5Text&& other) noexcept {
    if (this == &other) return *this;
    clear();
    // The heap text, or the digits, change hands.
    std::memcpy(digits_, other.digits_, sizeof digits_);
    length_ = other.length_;
    form_ = other.form_;
    other.length_ = 0;
    other.form_ = Md5View::kText;
    return *this;
}

void Md5Text::assign(std::wstring_view text) {
    uint8_t digits[Md5View::kBytes];
    const Md5View::Form form = Md5View::Read(text, digits);
    if (form != Md5View::kText) {
        AssignBytes(digits, form);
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

void Md5Text::assign(const Md5View& md5) {
    // A text seen as text is read again: it is held as bytes should it spell them.
    if (md5.form() == Md5View::kText) {
        assign(md5.text());
    } else {
        AssignBytes(md5.bytes(), md5.form());
    }
}

void Md5Text::AssignBytes(const uint8_t* bytes, Md5View::Form form) {
    // Copied before clear: they may be this MD5's own.
    uint8_t digits[Md5View::kBytes];
    std::memcpy(digits, bytes, sizeof digits);
    clear();
    std::memcpy(digits_, digits, sizeof digits_);
    length_ = static_cast<uint32_t>(Md5View::kDigits);
    form_ = form;
}

void Md5Text::clear() {
    if (form_ == Md5View::kText && length_ != 0) delete[] far_;
    length_ = 0;
    form_ = Md5View::kText;
    far_ = nullptr;
}
