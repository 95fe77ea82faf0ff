/*
 * Finds what an update must fetch or remove by walking an installed list and a CDN list together
 * in name order. A name found only on the CDN side becomes an Added download, and one found only
 * in the installed list becomes a Removed delete. A shared name whose MD5 texts differ becomes a
 * Modified download. Downloads carry the CDN entry's folder, offset and size. The walk relies on
 * both lists sharing one ordinal name order.
 */
#include "update/ResourceCompare.h"

namespace {

ResourceUpdateItem MakeItem(std::wstring_view name, ResourceChangeKind change, std::wstring_view localMd5,
                            std::wstring_view cdnMd5) {
    ResourceUpdateItem item;
    item.name.assign(name);
    item.localMd5.assign(localMd5);
    item.cdnMd5.assign(cdnMd5);
    item.change = change;
    return item;
}

ResourceUpdateItem MakeDownload(const CdnListEntry& entry, ResourceChangeKind change, std::wstring_view localMd5) {
    ResourceUpdateItem item = MakeItem(entry.name, change, localMd5, entry.md5);
    item.remoteFolder.assign(entry.remoteFolder);
    item.offset = entry.offset;
    item.size = entry.size;
    return item;
}

}  // namespace

void CompareLists(ResourceInfoMap* localMap, const CdnResourceList& cdnList,
                  std::vector<ResourceUpdateItem>* downloads, std::vector<ResourceUpdateItem>* deletes,
                  const std::function<bool(std::wstring_view)>& localFileExists) {
    // The test handed to ClearMd5Where is true for each name whose file the caller reports
    // missing.
    if (localFileExists) {
        localMap->ClearMd5Where([&localFileExists](std::wstring_view name) { return !localFileExists(name); });
    }
    // Both are in the same name order: one walk over both finds every change,
    // where a look-up per name would search the other list each time.
    auto local = localMap->begin();
    const auto localEnd = localMap->end();
    size_t next = 0;
    const size_t cdnCount = cdnList.Size();
    while (local != localEnd || next < cdnCount) {
        if (next == cdnCount) {
            // A withdrawn file lies in no package.
            const ResourceInfoMap::Entry gone = *local;
            deletes->push_back(MakeItem(gone.name, ResourceChangeKind::Removed, L"", gone.md5.str()));
            ++local;
            continue;
        }
        const CdnListEntry cdn = cdnList[next];
        if (local == localEnd) {
            downloads->push_back(MakeDownload(cdn, ResourceChangeKind::Added, L""));
            ++next;
            continue;
        }
        const ResourceInfoMap::Entry installed = *local;
        // The smaller name is the one the other side lacks. For installed a, c against CDN a, b: a
        // is matched, b is Added (c sorts after b), and c is Removed once the CDN side runs out.
        const int order = installed.name.compare(cdn.name);
        if (order > 0) {
            downloads->push_back(MakeDownload(cdn, ResourceChangeKind::Added, L""));
            ++next;
        } else if (order < 0) {
            deletes->push_back(MakeItem(installed.name, ResourceChangeKind::Removed, L"", installed.md5.str()));
            ++local;
        } else {
            // MD5 texts are compared character by character, so a change of letter case alone
            // counts as Modified.
            if (installed.md5 != cdn.md5) {
                downloads->push_back(MakeDownload(cdn, ResourceChangeKind::Modified, installed.md5.str()));
            }
            ++local;
            ++next;
        }
    }
}
