#pragma once
// An MD5 text as the update holds it wherever the lists meet: beside a name in
// an installed list (version.txt, the launcher's manifest), in a change the
// comparison found, in a file task and the check of the file it installs.
// Installed lists run to a hundred thousand entries, held for a whole run, so
// an MD5's 32 hexadecimal digits, all in one case as the packer and the lists
// write them, are held as the 16 bytes they spell, in place; any other text
// (an old list may hold any, compared as text only) as it stands, on the heap. Either way the text reads back exactly. Its forms
// are Md5View's, so an MD5 seen in the CDN list is compared and taken over
// byte for byte.
#include <cstdint>
#include <string>
#include <string_view>

#include "update/lists/Md5View.h"

class Md5Text {
public:
    Md5Text() = default;
    // Made from a text only when asked: converting on its own, an MD5 would
    // take part in every comparison of a string with a string view in code
    // that sees this header (its operators below are no templates, so they
    // win), and make a copy of each string on the heap, a hundred thousand
    // times for a list.
    explicit Md5Text(std::wstring_view text) { assign(text); }
    explicit Md5Text(const std::wstring& text) { assign(text); }
    explicit Md5Text(const wchar_t* text) { assign(std::wstring_view(text)); }
    Md5Text(const Md5Text& other) { *this = other; }
    Md5Text(Md5Text&& other) noexcept { *this = std::move(other); }
    Md5Text& operator=(const Md5Text& other);
    Md5Text& operator=(Md5Text&& other) noexcept;
    Md5Text& operator=(std::wstring_view text) {
        assign(text);
        return *this;
    }
    Md5Text& operator=(const std::wstring& text) { return *this = std::wstring_view(text); }
    Md5Text& operator=(const wchar_t* text) { return *this = std::wstring_view(text); }
    ~Md5Text() { clear(); }

    void assign(std::wstring_view text);
    // The text md5 sees, its bytes copied as they are when it has them.
    void assign(const Md5View& md5);
    void clear();
    bool empty() const { return length_ == 0; }
    size_t size() const { return length_; }
    // The text, whole or appended to out.
    std::wstring str() const { return View().str(); }
    void AppendTo(std::wstring* out) const { View().AppendTo(out); }
    // Whether text is this text, character for character (so case counts).
    bool Equals(std::wstring_view text) const { return View().Equals(text); }
    // The same for the text md5 sees, by the bytes when both hold them.
    bool Equals(const Md5View& md5) const { return View().Equals(md5); }
    // This MD5, seen in place: valid while it is neither changed nor gone.
    Md5View View() const {
        return form_ == Md5View::kText ? Md5View::OfText(std::wstring_view(far_, length_))
                                       : Md5View::OfBytes(digits_, form_);
    }

private:
    // bytes spelled in the case of form (not kText).
    void AssignBytes(const uint8_t* bytes, Md5View::Form form);

    // kText: far_ holds length_ characters (none when empty); else digits_
    // holds the 16 bytes.
    union {
        uint8_t digits_[Md5View::kBytes];
        wchar_t* far_ = nullptr;
    };
    uint32_t length_ = 0;
    Md5View::Form form_ = Md5View::kText;
};

inline bool operator==(const Md5Text& a, std::wstring_view b) { return a.Equals(b); }
inline bool operator==(std::wstring_view a, const Md5Text& b) { return b.Equals(a); }
inline bool operator!=(const Md5Text& a, std::wstring_view b) { return !a.Equals(b); }
inline bool operator!=(std::wstring_view a, const Md5Text& b) { return !b.Equals(a); }
