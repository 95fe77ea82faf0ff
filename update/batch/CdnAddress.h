#pragma once
// Where a CDN host keeps its release, from the URL of its list: the list
// itself, and the base its packages' folders hang from. The launcher server
// may name several hosts; each one's layout is derived from its own list URL.
#include <string>
#include <vector>

// The list URL as requested: backslashes become slashes.
std::wstring CdnListUrl(const std::wstring& listUrl);
// The packages live two levels above the list: .../a/b/list.txt gives .../a/
// (always ending in "/").
std::wstring CdnResourceBase(const std::wstring& listUrl);
// The list URL as fetched: with "?r=" and the local time (fourteen digits), so
// caches never answer it.
std::wstring CdnStampedListUrl(const std::wstring& listUrl);
// The list's file name, as the trace and the failure box name it.
std::wstring CdnListName(const std::wstring& listUrl);
// The package of a remote folder under a resource base.
std::wstring CdnPackageUrl(const std::wstring& resourceBase, const std::wstring& remoteFolder);
// The URL prefixes the download engine maps between hosts (HostGroup): for
// each list URL (the primary first), its list and its resource base.
std::vector<std::vector<std::wstring>> CdnHostPrefixes(const std::vector<std::wstring>& listUrls);
