#pragma once
// An MD5 text seen where it is held. Lists run to a hundred thousand entries,
// held for a whole run, so their holders keep 32 hexadecimal digits in one
// case (as the packer and the lists write them) as the 16 bytes they spell
// and a mark of the case, and any other text (mixed case, an old tag, none)
// as it stands. A view is either, and reads back the exact text: MD5s are
// compared as text, case and all.
//
// Read gives every text one form: digits with no letter count as lower case.
// So two hex views compare by their bytes, and hex views of different cases
// never match.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Md5View {
public:
    enum Form : uint8_t {
        kText,      // the text as it stands
        kLowerHex,  // 16 bytes spelled with 0-9 and a-f
        kUpperHex,  // 16 bytes spelled with 0-9 and A-F
    };
    static const size_t kBytes = 16;
    static const size_t kDigits = 32;

    // The form of text, and when it is hex the bytes it spells (bytes is
    // left as it was otherwise).
    static Form Read(std::wstring_view text, uint8_t* bytes);

    // The empty text.
    Md5View() : text_(nullptr), length_(0), form_(kText) {}
    // A text held as it stands (whatever it spells).
    static Md5View OfText(std::wstring_view text) {
        return Md5View(text.data(), static_cast<uint32_t>(text.size()));
    }
    // 16 bytes held elsewhere, spelled in the case of form (kLowerHex or kUpperHex).
    static Md5View OfBytes(const uint8_t* bytes, Form form) { return Md5View(bytes, form); }

    Form form() const { return form_; }
    // What the view sees: the bytes of a hex form (else none), the text of
    // kText (else none; str spells any form).
    const uint8_t* bytes() const { return form_ == kText ? nullptr : bytes_; }
    std::wstring_view text() const { return form_ == kText ? std::wstring_view(text_, length_) : std::wstring_view(); }
    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    // The text, whole or appended to out.
    std::wstring str() const;
    void AppendTo(std::wstring* out) const;
    // Whether text is this text, character for character.
    bool Equals(std::wstring_view text) const;
    // Whether both spell the same text: by their bytes when both are hex.
    bool Equals(const Md5View& other) const;

private:
    Md5View(const wchar_t* text, uint32_t length) : text_(text), length_(length), form_(kText) {}
    Md5View(const uint8_t* bytes, Form form) : bytes_(bytes), length_(static_cast<uint32_t>(kDigits)), form_(form) {}

    union {
        const wchar_t* text_;   // kText: length_ characters
        const uint8_t* bytes_;  // hex: kBytes bytes
    };
    uint32_t length_;
    Form form_;
};
