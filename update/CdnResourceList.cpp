/*
 * Keeps one kind of CDN list entries in a vector ordered by name. Assign sorts them only when
 * needed and keeps the first entry of each name, so Find can search by halving.
 */
#include "update/CdnResourceList.h"

#include <algorithm>

#include "util/DebugTrace.h"

namespace {

bool ByName(const ResoureConfigInfo& a, const ResoureConfigInfo& b) { return a.name < b.name; }

}  // namespace

void CdnResourceList::Assign(std::vector<ResoureConfigInfo>&& entries, const wchar_t* tracePrefix) {
    entries_ = std::move(entries);
    // The packer writes its lists in name order: then one look tells.
    if (!std::is_sorted(entries_.begin(), entries_.end(), ByName)) {
        std::stable_sort(entries_.begin(), entries_.end(), ByName);
    }
    auto kept = entries_.begin();
    for (auto next = entries_.begin(); next != entries_.end(); ++next) {
        // Each entry is compared with the last one kept, which after the stable sort is the first
        // of its name. For a, b, b, c, the second b is traced and skipped.
        if (next != entries_.begin() && next->name == (kept - 1)->name) {
            DebugTrace(tracePrefix + next->name);
            continue;
        }
        if (kept != next) *kept = std::move(*next);
        ++kept;
    }
    entries_.erase(kept, entries_.end());
}

const ResoureConfigInfo* CdnResourceList::Find(const std::wstring& name) const {
    auto found = std::lower_bound(entries_.begin(), entries_.end(), name,
                                  [](const ResoureConfigInfo& entry, const std::wstring& key) { return entry.name < key; });
    return found != entries_.end() && found->name == name ? &*found : nullptr;
}
