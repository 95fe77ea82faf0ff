#include "update/lists/ResourceCompare.h"

namespace {

ResourceUpdateItem MakeItem(std::wstring_view name, ResourceChangeKind change, const Md5Text* localMd5,
                            std::wstring_view cdnMd5) {
    ResourceUpdateItem item;
    item.name.assign(name);
    if (localMd5) item.localMd5 = *localMd5;
    item.cdnMd5.assign(cdnMd5);
    item.change = change;
    return item;
}

ResourceUpdateItem MakeDownload(const CdnListEntry& entry, ResourceChangeKind change, const Md5Text* localMd5) {
    ResourceUpdateItem item = MakeItem(entry.name, change, localMd5, L"");
    item.cdnMd5.assign(entry.md5);
    item.remoteFolder.assign(entry.remoteFolder);
    item.offset = entry.offset;
    item.size = entry.size;
    return item;
}

// Walks both lists at once, as both are in the same name order (where a
// look-up per name would search the other list each time): added(cdn) for
// each CDN entry the local map lacks, removed(local) for each local entry the
// CDN lacks, both(local, cdn) for each name in both; in name order.
template <typename Added, typename Removed, typename Both>
void WalkBoth(const ResourceInfoMap& localMap, const CdnResourceList& cdnList, Added added, Removed removed,
              Both both) {
    auto local = localMap.begin();
    const auto localEnd = localMap.end();
    size_t next = 0;
    const size_t cdnCount = cdnList.Size();
    while (local != localEnd || next < cdnCount) {
        if (next == cdnCount) {
            removed(*local);
            ++local;
            continue;
        }
        const CdnListEntry cdn = cdnList[next];
        if (local == localEnd) {
            added(cdn);
            ++next;
            continue;
        }
        const ResourceInfoMap::Entry installed = *local;
        const int order = installed.name.compare(cdn.name);
        if (order > 0) {
            added(cdn);
            ++next;
        } else if (order < 0) {
            removed(installed);
            ++local;
        } else {
            both(installed, cdn);
            ++local;
            ++next;
        }
    }
}

}  // namespace

void CompareLists(ResourceInfoMap* localMap, const CdnResourceList& cdnList,
                  std::vector<ResourceUpdateItem>* downloads, std::vector<ResourceUpdateItem>* deletes,
                  const std::function<bool(std::wstring_view)>& localFileExists) {
    if (localFileExists) {
        localMap->ClearMd5Where([&localFileExists](std::wstring_view name) { return !localFileExists(name); });
    }
    // Counted first, so that the items are made once in room of their own: a
    // vector grown by doubling would move every item made so far each time.
    size_t downloadCount = 0;
    size_t deleteCount = 0;
    WalkBoth(
        *localMap, cdnList, [&downloadCount](const CdnListEntry&) { ++downloadCount; },
        [&deleteCount](const ResourceInfoMap::Entry&) { ++deleteCount; },
        [&downloadCount](const ResourceInfoMap::Entry& local, const CdnListEntry& cdn) {
            downloadCount += local.md5.Equals(cdn.md5) ? 0 : 1;
        });
    downloads->reserve(downloads->size() + downloadCount);
    deletes->reserve(deletes->size() + deleteCount);
    WalkBoth(
        *localMap, cdnList,
        [downloads](const CdnListEntry& cdn) {
            downloads->push_back(MakeDownload(cdn, ResourceChangeKind::Added, nullptr));
        },
        [deletes](const ResourceInfoMap::Entry& local) {
            // A withdrawn file lies in no package.
            deletes->push_back(MakeItem(local.name, ResourceChangeKind::Removed, nullptr, local.md5.str()));
        },
        [downloads](const ResourceInfoMap::Entry& local, const CdnListEntry& cdn) {
            if (!local.md5.Equals(cdn.md5)) downloads->push_back(MakeDownload(cdn, ResourceChangeKind::Modified, &local.md5));
        });
}
