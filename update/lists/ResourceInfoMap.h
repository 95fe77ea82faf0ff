#pragma once
// An installed list (version.txt, the launcher's manifest) by name: each name
// with its MD5 text, in ordinal, case-sensitive order of the names' UTF-16
// code units (B.txt before a.txt, a before ab).
//
// Installed lists run to a hundred thousand entries, read on every launch and
// held for the whole run, so the entries are not nodes of a tree: the names
// lie one after another in one text and the entries in one array in name
// order, a few dozen bytes each. Reading a list in name order (as it is
// written) appends to them. A name added out of order waits in a small tree
// until the tree grows to a fraction of the array; then both are merged into
// a new array in one pass. An entry taken out is marked and dropped at the
// next merge. So an install that records a hundred thousand files in any
// order copies the array only a few dozen times.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "update/lists/Md5Text.h"

class ResourceInfoMap {
public:
    // One entry, seen in place: valid until the map next changes.
    struct Entry {
        std::wstring_view name;
        const Md5Text& md5;
    };

    class const_iterator;

    ResourceInfoMap() = default;
    ResourceInfoMap(const ResourceInfoMap&) = delete;
    ResourceInfoMap& operator=(const ResourceInfoMap&) = delete;
    ResourceInfoMap(ResourceInfoMap&&) = default;
    ResourceInfoMap& operator=(ResourceInfoMap&&) = default;

    // Room for that many more entries and characters of names, so reading a
    // list in name order never copies what it has read.
    void Reserve(size_t entries, size_t nameChars);
    // Adds the entry unless the name is there; true when added.
    bool Insert(std::wstring_view name, std::wstring_view md5);
    // The MD5 of that name, added with an empty MD5 when the name is not there.
    Md5Text& operator[](std::wstring_view name);
    // The MD5 of that name, or null.
    const Md5Text* Find(std::wstring_view name) const;
    // Takes the name out; true when it was there.
    bool Erase(std::wstring_view name);
    // Every entry for which clear(name) is true loses its MD5 (keeps its name).
    void ClearMd5Where(const std::function<bool(std::wstring_view)>& clear);
    void Clear();

    size_t Size() const { return records_.size() - erased_ + added_.size(); }
    bool Empty() const { return Size() == 0; }
    const_iterator begin() const;
    const_iterator end() const;

private:
    struct Record {
        uint32_t name;            // where the name starts in names_
        uint32_t nameLength : 31;
        uint32_t erased : 1;      // taken out: skipped, dropped at the next merge
        Md5Text md5;
    };
    // Names added out of order, in the same order as the records.
    using AddedNames = std::map<std::wstring, Md5Text, std::less<>>;

    std::wstring_view NameOf(const Record& record) const {
        return std::wstring_view(names_.data() + record.name, record.nameLength);
    }
    // The record of that name (erased or not), or null.
    Record* FindRecord(std::wstring_view name);
    const Record* FindRecord(std::wstring_view name) const;
    // Whether a name may be appended to the records: after every name held.
    bool ComesLast(std::wstring_view name) const;
    // A new last record of that name, with an empty MD5.
    Record& Append(std::wstring_view name);
    // Merges the added names into the records and drops the erased ones.
    void Merge();

    std::wstring names_;
    std::vector<Record> records_;
    size_t erased_ = 0;  // records marked erased
    AddedNames added_;

    friend class const_iterator;
};

// Walks the records and the added names together, in name order.
class ResourceInfoMap::const_iterator {
public:
    Entry operator*() const;
    const_iterator& operator++();
    bool operator==(const const_iterator& other) const {
        return record_ == other.record_ && added_ == other.added_;
    }
    bool operator!=(const const_iterator& other) const { return !(*this == other); }

private:
    friend class ResourceInfoMap;
    const_iterator(const ResourceInfoMap* map, size_t record, AddedNames::const_iterator added);
    void SkipErased();
    bool AtRecord() const;  // whether the next entry is a record rather than an added name

    const ResourceInfoMap* map_;
    size_t record_;
    AddedNames::const_iterator added_;
};
