#pragma once
// What an installed list (version.txt, the launcher's manifest) keeps beside a
// name: its MD5 text. Installed lists run to a hundred thousand entries, held
// for a whole run, so a text of up to 32 characters (an MD5's hexadecimal
// digits) is held in place, with no allocation of its own; a longer one (an
// old list may hold any text, compared as text only) on the heap.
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
    InstalledMd5(const InstalledMd5& other) { assign(other); }
    InstalledMd5(InstalledMd5&& other) noexcept;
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
    const wchar_t* data() const { return length_ > kInPlace ? far_ : near_; }
    operator std::wstring_view() const { return std::wstring_view(data(), length_); }  // NOLINT
    std::wstring str() const { return std::wstring(data(), length_); }

private:
    static const size_t kInPlace = 32;
    union {
        wchar_t near_[kInPlace];
        wchar_t* far_;
    };
    uint32_t length_ = 0;
};

inline bool operator==(const InstalledMd5& a, std::wstring_view b) { return std::wstring_view(a) == b; }
inline bool operator==(std::wstring_view a, const InstalledMd5& b) { return a == std::wstring_view(b); }
inline bool operator!=(const InstalledMd5& a, std::wstring_view b) { return !(a == b); }
inline bool operator!=(std::wstring_view a, const InstalledMd5& b) { return !(a == b); }
