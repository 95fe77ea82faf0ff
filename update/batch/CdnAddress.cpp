/*
 * Derives each URL the update uses from one CDN list URL: the list itself with forward slashes,
 * the package base two folders above it, a time-stamped list URL that defeats caches, the list's
 * bare file name, and package URLs under the base.
 */
#include "update/batch/CdnAddress.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace {
const wchar_t kPackageFileName[] = L"tq_game.tqpkg";
}  // namespace

std::wstring CdnListUrl(const std::wstring& listUrl) {
    std::wstring url = listUrl;
    std::replace(url.begin(), url.end(), L'\\', L'/');
    return url;
}

std::wstring CdnResourceBase(const std::wstring& listUrl) {
    std::wstring base = CdnListUrl(listUrl);
    for (int i = 0; i < 2; ++i) {
        size_t slash = base.rfind(L'/');
        if (slash != std::wstring::npos) base.erase(slash);
    }
    return base + L"/";
}

std::vector<std::vector<std::wstring>> CdnHostPrefixes(const std::vector<std::wstring>& listUrls) {
    std::vector<std::vector<std::wstring>> prefixes;
    for (const std::wstring& url : listUrls) prefixes.push_back({CdnListUrl(url), CdnResourceBase(url)});
    return prefixes;
}

std::wstring CdnStampedListUrl(const std::wstring& listUrl) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    return listUrl + L"?r=" + stamp;
}

std::wstring CdnListName(const std::wstring& listUrl) {
    // The query is dropped first, so a "?r=" stamp never becomes part of the name. Without a
    // slash, the whole rest is the name.
    std::wstring name = listUrl.substr(0, listUrl.find(L'?'));
    size_t slash = name.rfind(L'/');
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

std::wstring CdnPackageUrl(const std::wstring& resourceBase, const std::wstring& remoteFolder) {
    // An empty remote folder puts the package directly under the base.
    return resourceBase + (remoteFolder.empty() ? L"" : remoteFolder + L"/") + kPackageFileName;
}
