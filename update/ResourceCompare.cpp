#include "update/ResourceCompare.h"

namespace {

ResourceUpdateItem MakeItem(const std::wstring& name, const ResoureConfigInfo& entry, ResourceChangeKind change,
                            const std::wstring& localMd5, const std::wstring& cdnMd5) {
    ResourceUpdateItem item;
    item.name = name;
    item.localMd5 = localMd5;
    item.cdnMd5 = cdnMd5;
    item.change = change;
    item.remoteFolder = entry.remoteFolder;
    item.offset = entry.offset;
    item.size = entry.size;
    return item;
}

// A withdrawn file lies in no package.
const ResoureConfigInfo kNoPlace;

}  // namespace

void CompareLists(ResourceInfoMap* localMap, const CdnResourceList& cdnList,
                  std::vector<ResourceUpdateItem>* downloads, std::vector<ResourceUpdateItem>* deletes,
                  const std::function<bool(const std::wstring&)>& localFileExists) {
    if (localFileExists) {
        for (auto& local : *localMap) {
            if (!localFileExists(local.first)) local.second.md5.clear();
        }
    }
    // Both maps are in the same name order: one walk over both finds every
    // change, where a look-up per name would search the other map each time.
    auto local = localMap->begin();
    auto cdn = cdnList.begin();
    while (local != localMap->end() || cdn != cdnList.end()) {
        int order = local == localMap->end() ? 1 : cdn == cdnList.end() ? -1 : local->first.compare(cdn->name);
        if (order > 0) {
            downloads->push_back(MakeItem(cdn->name, *cdn, ResourceChangeKind::Added, L"", cdn->md5));
            ++cdn;
        } else if (order < 0) {
            deletes->push_back(MakeItem(local->first, kNoPlace, ResourceChangeKind::Removed, L"", local->second.md5));
            ++local;
        } else {
            if (local->second.md5 != cdn->md5) {
                downloads->push_back(
                    MakeItem(cdn->name, *cdn, ResourceChangeKind::Modified, local->second.md5, cdn->md5));
            }
            ++local;
            ++cdn;
        }
    }
}
