#pragma once
// The entries of one kind (game resources or launcher files) of an accepted
// CDN list, in name order: read once per run, looked up and walked, never
// changed. A list runs to a hundred thousand entries on every launch, held
// for the whole run, so the entries own no strings: names lie one after
// another in one text, each package folder once, and an entry is a few numbers
// into them with its MD5's 16 bytes (an MD5 that is not 32 digits in one case
// follows its name in the text).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "update/lists/Md5View.h"
#include "update/lists/ResourceList.h"

// One entry, seen in the list that holds its texts: valid while that list is
// neither changed nor gone.
struct CdnListEntry {
    std::wstring_view name;          // path relative to its root
    Md5View md5;                     // version tag, compared as text only
    std::wstring_view remoteFolder;  // CDN folder holding the package with the entry's bytes
    int64_t offset = 0;              // first byte of the entry inside that package
    uint32_t size = 0;               // compressed bytes inside the package
};

class CdnResourceList {
public:
    class const_iterator {
    public:
        const_iterator(const CdnResourceList* list, size_t index) : list_(list), index_(index) {}
        CdnListEntry operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

    private:
        const CdnResourceList* list_;
        size_t index_;
    };

    // Building: room for the entries and their texts (at least what they
    // need, so nothing grows by copying), entries in any order, then Seal. Of
    // entries with one name the first stays, and the trace gets tracePrefix
    // followed by the name. An entry is not held (Add gives false) when its
    // name runs to 2^30 characters or more, or the texts of all would reach
    // 4 G characters.
    void Reserve(size_t entries, size_t textChars);
    bool Add(std::wstring_view name, std::wstring_view md5, std::wstring_view remoteFolder, int64_t offset,
             uint32_t size);
    void Seal(const wchar_t* tracePrefix);
    // Clear, Add for each entry, Seal; an entry not held is traced as one of
    // a name met before is.
    void Assign(const std::vector<ResoureConfigInfo>& entries, const wchar_t* tracePrefix);
    void Clear();

    // The entry of that name, if there is one.
    bool Find(std::wstring_view name, CdnListEntry* entry) const;
    size_t Size() const { return records_.size(); }
    bool Empty() const { return records_.empty(); }
    CdnListEntry operator[](size_t index) const;
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, records_.size()); }

private:
    static const int kNameLengthBits = 30;

    // An entry, 40 bytes whatever the build: a hundred thousand of them are
    // touched on every launch.
    struct Record {
        int64_t offset;
        uint32_t name;  // where the name starts in text_; an MD5 held as text follows it
        uint32_t nameLength : kNameLengthBits;
        uint32_t md5Form : 2;  // an Md5View::Form
        uint32_t folder;       // index in folders_
        uint32_t size;
        union {
            uint8_t md5Bytes[Md5View::kBytes];  // md5Form hex
            uint32_t md5Length;                 // md5Form kText
        };
    };
    static_assert(sizeof(Record) == 40, "a record keeps its size in every build");

    std::wstring_view NameOf(const Record& record) const {
        return std::wstring_view(text_.data() + record.name, record.nameLength);
    }

    std::wstring text_;
    std::vector<Record> records_;
    std::vector<std::wstring> folders_;
    // While building: each folder's index, and the last one added (entries of
    // one package come one after another).
    std::unordered_map<std::wstring, uint32_t> folderIndex_;
    uint32_t lastFolder_ = UINT32_MAX;
};
