#include "update/InstalledMd5.h"

#include <cwchar>

InstalledMd5::InstalledMd5(InstalledMd5&& other) noexcept { *this = std::move(other); }

InstalledMd5& InstalledMd5::operator=(const InstalledMd5& other) {
    if (this != &other) assign(other);
    return *this;
}

InstalledMd5& InstalledMd5::operator=(InstalledMd5&& other) noexcept {
    if (this == &other) return *this;
    clear();
    if (other.length_ > kInPlace) {
        far_ = other.far_;  // the heap text changes hands
    } else {
        std::wmemcpy(near_, other.near_, other.length_);
    }
    length_ = other.length_;
    other.length_ = 0;
    return *this;
}

void InstalledMd5::assign(std::wstring_view text) {
    // The text may lie in this object's own heap block: copied before that goes.
    wchar_t* block = nullptr;
    if (text.size() > kInPlace) {
        block = new wchar_t[text.size()];
        std::wmemcpy(block, text.data(), text.size());
    }
    clear();
    if (block) {
        far_ = block;
    } else {
        std::wmemmove(near_, text.data(), text.size());
    }
    length_ = static_cast<uint32_t>(text.size());
}

void InstalledMd5::clear() {
    if (length_ > kInPlace) delete[] far_;
    length_ = 0;
}
