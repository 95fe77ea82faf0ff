#pragma once
// The entries of one kind (game resources or launcher files) of an accepted
// CDN list, in name order: read once per run, looked up and walked, never
// changed. A sorted array, not a tree: no node, no second copy of each name,
// for a hundred thousand entries on every launch.
#include <string>
#include <vector>

#include "update/ResourceList.h"

class CdnResourceList {
public:
    using const_iterator = std::vector<ResoureConfigInfo>::const_iterator;

    // Takes the entries in any order; kept in the ordinal order of their
    // names, as ResourceInfoMap orders them. Of entries with one name the
    // first stays, and the trace gets tracePrefix followed by the name.
    void Assign(std::vector<ResoureConfigInfo>&& entries, const wchar_t* tracePrefix);
    void Clear() { entries_.clear(); }

    // The entry of that name, or null.
    const ResoureConfigInfo* Find(const std::wstring& name) const;
    size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::vector<ResoureConfigInfo> entries_;
};
