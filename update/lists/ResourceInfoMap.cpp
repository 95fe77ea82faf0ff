/*
 * Keeps a name-to-MD5 map as a sorted array of records, whose names lie end to end in one string,
 * plus an ordered tree for names that arrive out of order. Names that come in ascending order are
 * appended to the array, while others wait in the tree until Merge folds both into a fresh sorted
 * array. Erased records stay in the array as marked tombstones, counted in erased_, until a merge
 * drops them. A name lives in at most one of the two places, and const_iterator walks both side by
 * side to give each live entry in name order.
 */
#include "update/lists/ResourceInfoMap.h"

#include <algorithm>

namespace {

// Added names wait in the tree until they are this many, or an eighth of the
// records if that is more: each merge copies the records once, so an install
// that adds every file out of order merges a few dozen times, and the tree
// (a node per name) stays small beside the array.
const size_t kMinAddedBeforeMerge = 256;
// For example, with 100000 records the tree takes up to 12500 names before a merge, and below 2048
// records the floor of 256 applies.
const size_t kRecordsPerAddedBeforeMerge = 8;

}  // namespace

void ResourceInfoMap::Reserve(size_t entries, size_t nameChars) {
    // Reserve adds to the current sizes, so it can prepare for a batch on top of what is held.
    records_.reserve(records_.size() + entries);
    names_.reserve(names_.size() + nameChars);
}

bool ResourceInfoMap::ComesLast(std::wstring_view name) const {
    // The name must come strictly after the last record, erased or not, and after the tree's
    // largest name, so appending keeps the array sorted and free of duplicates.
    if (!records_.empty() && !(NameOf(records_.back()) < name)) return false;
    return added_.empty() || added_.rbegin()->first < name;
}

ResourceInfoMap::Record& ResourceInfoMap::Append(std::wstring_view name) {
    // Made in place: a hundred thousand entries are appended on every launch.
    records_.emplace_back();
    Record& record = records_.back();
    // This is an offset into names_, not a pointer, so names_ reallocating as it grows leaves
    // earlier records valid.
    record.name = static_cast<uint32_t>(names_.size());
    record.nameLength = static_cast<uint32_t>(name.size());
    record.erased = 0;
    names_.append(name);
    return record;
}

ResourceInfoMap::Record* ResourceInfoMap::FindRecord(std::wstring_view name) {
    // Shares the const search.
    return const_cast<Record*>(static_cast<const ResourceInfoMap*>(this)->FindRecord(name));
}

const ResourceInfoMap::Record* ResourceInfoMap::FindRecord(std::wstring_view name) const {
    // The binary search holds only while records_ stays sorted by name. Erased records are still
    // found, and each caller checks the mark.
    auto found = std::lower_bound(records_.begin(), records_.end(), name,
                                  [this](const Record& record, std::wstring_view key) { return NameOf(record) < key; });
    if (found == records_.end() || NameOf(*found) != name) return nullptr;
    return &*found;
}

bool ResourceInfoMap::Insert(std::wstring_view name, std::wstring_view md5) {
    // Lists are read in name order: then every entry belongs at the end.
    if (ComesLast(name)) {
        Append(name).md5.assign(md5);
        return true;
    }
    // A name already in the array, live or erased, must never also go into the tree.
    if (Record* record = FindRecord(name)) {
        if (!record->erased) return false;
        record->erased = 0;
        // An erased record is revived in place with the new MD5.
        record->md5 = md5;
        --erased_;
        return true;
    }
    // False for a name the tree already holds; its MD5 stays as it was.
    if (!added_.emplace(std::wstring(name), Md5Text(md5)).second) return false;
    if (added_.size() >= std::max(kMinAddedBeforeMerge, records_.size() / kRecordsPerAddedBeforeMerge)) Merge();
    return true;
}

Md5Text& ResourceInfoMap::operator[](std::wstring_view name) {
    if (Record* record = FindRecord(name)) {
        // A revived record keeps the empty MD5 that Erase left in it.
        if (record->erased) {
            record->erased = 0;
            --erased_;
        }
        return record->md5;
    }
    auto added = added_.find(name);
    if (added != added_.end()) return added->second;
    // Insert may append the name, put it in the tree, or merge the tree into the array, so the
    // name is looked up again afterwards.
    Insert(name, std::wstring_view());
    // Appended, or added to the tree, or merged into the records.
    if (!records_.empty() && NameOf(records_.back()) == name) return records_.back().md5;
    added = added_.find(name);
    if (added != added_.end()) return added->second;
    return FindRecord(name)->md5;
}

const Md5Text* ResourceInfoMap::Find(std::wstring_view name) const {
    // A name is never in both places, so a miss in the array leaves only the tree.
    if (const Record* record = FindRecord(name)) return record->erased ? nullptr : &record->md5;
    auto added = added_.find(name);
    return added == added_.end() ? nullptr : &added->second;
}

bool ResourceInfoMap::Erase(std::wstring_view name) {
    if (Record* record = FindRecord(name)) {
        if (record->erased) return false;
        // The record stays as a tombstone, since removing it would shift every later record; a
        // tree entry is simply removed.
        record->erased = 1;
        record->md5.clear();
        ++erased_;
        return true;
    }
    auto added = added_.find(name);
    if (added == added_.end()) return false;
    added_.erase(added);
    return true;
}

void ResourceInfoMap::ClearMd5Where(const std::function<bool(std::wstring_view)>& clear) {
    for (Record& record : records_) {
        // Erased records are skipped, their MD5 already empty.
        if (!record.erased && clear(NameOf(record))) record.md5.clear();
    }
    for (auto& added : added_) {
        if (clear(added.first)) added.second.clear();
    }
}

void ResourceInfoMap::Clear() {
    // Swapping with empty containers releases the memory, where clear would keep the capacity.
    std::wstring().swap(names_);
    std::vector<Record>().swap(records_);
    erased_ = 0;
    added_.clear();
}

void ResourceInfoMap::Merge() {
    ResourceInfoMap merged;
    size_t chars = 0;
    // Only live names are counted, as the merge drops erased records.
    for (const Record& record : records_) chars += record.erased ? 0 : record.nameLength;
    for (const auto& added : added_) chars += added.first.size();
    // Exactly sized: a merged map takes no more room than it needs.
    merged.Reserve(Size(), chars);
    auto added = added_.begin();
    // This is a two-way merge: tree names smaller than each live record go first, then the record,
    // then any tree names past the last record. MD5s are moved, not copied.
    for (Record& record : records_) {
        if (record.erased) continue;
        const std::wstring_view name = NameOf(record);
        for (; added != added_.end() && added->first < name; ++added) {
            merged.Append(added->first).md5 = std::move(added->second);
        }
        merged.Append(name).md5 = std::move(record.md5);
    }
    for (; added != added_.end(); ++added) merged.Append(added->first).md5 = std::move(added->second);
    // The old storage goes with merged when it leaves scope.
    names_.swap(merged.names_);
    records_.swap(merged.records_);
    // No tombstones remain and the tree is empty, so every entry now lies in the array.
    erased_ = 0;
    added_.clear();
}

ResourceInfoMap::const_iterator ResourceInfoMap::begin() const { return const_iterator(this, 0, added_.begin()); }

ResourceInfoMap::const_iterator ResourceInfoMap::end() const {
    return const_iterator(this, records_.size(), added_.end());
}

ResourceInfoMap::const_iterator::const_iterator(const ResourceInfoMap* map, size_t record,
                                                AddedNames::const_iterator added)
    : map_(map), record_(record), added_(added) {
    // So that begin never rests on an erased first record.
    SkipErased();
}

void ResourceInfoMap::const_iterator::SkipErased() {
    while (record_ < map_->records_.size() && map_->records_[record_].erased) ++record_;
}

// The current entry comes from the array when its name is smaller than the tree's current name or
// the tree is used up. Since names are never in both places, there is no tie.
bool ResourceInfoMap::const_iterator::AtRecord() const {
    if (record_ == map_->records_.size()) return false;
    if (added_ == map_->added_.end()) return true;
    return map_->NameOf(map_->records_[record_]) < added_->first;
}

ResourceInfoMap::Entry ResourceInfoMap::const_iterator::operator*() const {
    if (AtRecord()) {
        const Record& record = map_->records_[record_];
        return Entry{map_->NameOf(record), record.md5};
    }
    return Entry{added_->first, added_->second};
}

ResourceInfoMap::const_iterator& ResourceInfoMap::const_iterator::operator++() {
    if (AtRecord()) {
        ++record_;
        // Steps past tombstones so the next comparison sees a live record.
        SkipErased();
    } else {
        ++added_;
    }
    return *this;
}
