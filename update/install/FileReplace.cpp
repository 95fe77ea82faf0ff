/*
 * Writes a whole file through a sibling ".new" file and a write-through move, so the target holds
 * either its old bytes or all the new ones. WhyNotReplaced turns an access-denied move error into
 * a sharing violation when the target cannot be opened for deletion for that reason.
 */
#include "update/install/FileReplace.h"

#include <windows.h>
#include <shlwapi.h>

#include "afx/File.h"
#include "afx/ScopedWin.h"
#include "util/FileUtils.h"

bool ReplaceFileBytes(const std::wstring& path, const std::string& bytes) {
    if (path.empty()) return false;
    std::wstring folder;
    if (GetParentFolder(path, &folder) && !folder.empty() && !::PathIsDirectoryW(folder.c_str())) {
        CreateFolderPath(folder);
    }
    std::wstring temporary = path + L".new";
    bool written = false;
    {
        CFile file;
        if (file.Open(temporary, CFile::kCreateWrite)) {
            written = file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) && file.Flush();
        }
    }
    if (written && ::MoveFileExW(temporary.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    // Only a failed move is refined; a failed write keeps its own code, restored after DeleteFileW
    // so the caller sees the failure's code.
    const DWORD error = written ? WhyNotReplaced(path, ::GetLastError()) : ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    ::SetLastError(error);
    return false;
}

DWORD WhyNotReplaced(const std::wstring& target, DWORD error) {
    if (error != ERROR_ACCESS_DENIED) return error;
    ScopedFileHandle probe(::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // The target opens for deletion, so sharing was not the cause and the denial stands.
    if (probe.IsValid()) return error;
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}
