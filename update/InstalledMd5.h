#pragma once
// What an installed list (version.txt, the launcher's manifest) keeps beside a
// name: its MD5 text. Installed lists run to a hundred thousand entries, held
// for a whole run, so an MD5's 32 hexadecimal digits, all in one case as the
// packer and the lists write them, are held as the 16 bytes they spell, in
// place; any other text (an old list may hold any, compared as text only) as
// it stands, on the heap. Either way the text reads back exactly.
#include <cstdint>
#include <string>
#include <string_view>

class InstalledMd5 {
public:
    InstalledMd5() = default;
    // Texts convert as they stand.
    InstalledMd5(std::wstring_view text) { assign(text); }                     // NOLINT
    InstalledMd5(const std::wstring& text) { assign(text); }                   // NOLINT
    InstalledMd5(const wchar_t* text) { assign(std::wstring_view(text)); }     // NOLINT
    InstalledMd5(const InstalledMd5& other) { *this = other; }
    InstalledMd5(InstalledMd5&& other) noexcept { *this = std::move(other); }
    InstalledMd5& operator=(const InstalledMd5& other);
    InstalledMd5& operator=(InstalledMd5&& other) noexcept;
    InstalledMd5& operator=(std::wstring_view text) {
        assign(text);
        return *this;
    }
    InstalledMd5& operator=(const std::wstring& text) { return *this = std::wstring_view(text); }
    InstalledMd5& operator=(const wchar_t* text) { return *this = std::wstring_view(text); }
    ~InstalledMd5() { clear(); }

    void assign(std::wstring_view text);
    void clear();
    bool empty() const { return length_ == 0; }
    size_t size() const { return length_; }
    // The text, whole or appended to out.
    std::wstring str() const;
    void AppendTo(std::wstring* out) const;
    // Whether text is this text, character for character (so case counts).
    bool Equals(std::wstring_view text) const;

private:
    enum Form : uint8_t {
        kText,      // far_ holds length_ characters (none when empty)
        kLowerHex,  // digits_ spell 32 digits, letters a-f
        kUpperHex,  // the same, letters A-F
    };
    static const wchar_t* Digits(Form form) { return form == kLowerHex ? L"0123456789abcdef" : L"0123456789ABCDEF"; }

    union {
        uint8_t digits_[16];
        wchar_t* far_ = nullptr;
    };
    uint32_t length_ = 0;
    Form form_ = kText;
};

inline bool operator==(const InstalledMd5& a, std::wstring_view b) { return a.Equals(b); }
inline bool operator==(std::wstring_view a, const InstalledMd5& b) { return b.Equals(a); }
inline bool operator!=(const InstalledMd5& a, std::wstring_view b) { return !a.Equals(b); }
inline bool operator!=(std::wstring_view a, const InstalledMd5& b) { return !b.Equals(a); }
