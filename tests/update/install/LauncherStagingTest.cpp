/*
 * Tests the staging file that carries launcher files. SetStagingFlag starts it as one flag byte.
 * Each StageLauncherFile call appends a record: a length-prefixed name in code page 936, then the
 * length-prefixed bytes read from the processor's root folder. StoreLauncherManifest appends
 * launcher_manifest.txt in UTF-8, and only then does the first byte read 1. An empty manifest, a
 * name the code page cannot carry, or a file held open by another program leaves that byte at 0.
 */
#include <gtest/gtest.h>

#include "afx/File.h"
#include "support/TestEnv.h"
#include "update/install/CDNResourceDataProcessor.h"
#include "update/install/LauncherStaging.h"
#include "update/UpdateTestSupport.h"
#include "util/FileUtils.h"

namespace {

// Gives the four bytes of v in memory order, the form the expected strings use for every length
// prefix.
std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

ResourceInfoMap OneEntry(const wchar_t* name, const wchar_t* md5) {
    ResourceInfoMap map;
    map[name] = md5;
    return map;
}

}  // namespace

TEST(LauncherStaging, OneFileAndTheManifestByteForByte) {
    std::wstring root = FreshTestFolder(L"update-staging");
    // The staging file sits directly in the root, named launcher.tmp.
    std::wstring path = StagingFilePath(root);
    EXPECT_EQ(root + L"launcher.tmp", path);
    WriteFileBytes(path, "stale content of an earlier batch");

    // Removes the stale file first, so the flag write below starts an empty file rather than
    // overwriting the start of old content.
    DeleteStagingFile(path);
    SetStagingFlag(path, 0);
    EXPECT_EQ(std::string(1, '\0'), FileBytes(path));

    // The processor has just decompressed a.dll under the launcher root.
    DownloadTaskInfo task(L"http://x/tq_game.tqpkg", L"a.dll", L"", 0, 23);
    CDNResourceDataProcessor processor(task);
    processor.rootFolder = root;
    WriteFileBytes(root + L"a.dll", "\x01\x02\x03");
    // Copies the bytes of rootFolder + the task's name into the staging file.
    StageLauncherFile(path, DownloadTaskResultInfo(task, 200), &processor);
    EXPECT_EQ("\x01\x02\x03", FileBytes(root + L"a.dll"));  // the downloaded copy stays

    StoreLauncherManifest(path, OneEntry(L"a.dll", L"9E"));

    // Worked layout: flag 1; Le32(5) and "a.dll"; Le32(3) and its three bytes; Le32(21) for the 21
    // characters of "launcher_manifest.txt"; Le32(10) for "a.dll=9E\r\n" (5 + 1 + 2 + 2).
    std::string expected = std::string(1, '\x01') + Le32(5) + "a.dll" + Le32(3) + "\x01\x02\x03" +
                           Le32(21) + "launcher_manifest.txt" + Le32(10) + "a.dll=9E\r\n";
    EXPECT_EQ(expected, FileBytes(path));
}

TEST(LauncherStaging, NamesInCodePage936AndUnreadableFiles) {
    std::wstring root = FreshTestFolder(L"update-staging-names");
    std::wstring path = StagingFilePath(root);
    SetStagingFlag(path, 0);
    DownloadTaskInfo task(L"http://x/tq_game.tqpkg", L"插件\\b.dll", L"", 0, 1);
    CDNResourceDataProcessor processor(task);
    processor.rootFolder = root;  // no target file: staged with an empty content
    StageLauncherFile(path, DownloadTaskResultInfo(task, 200), &processor);

    StoreLauncherManifest(path, OneEntry(L"插件\\b.dll", L"1F"));
    // Four bytes for the two folder characters plus the six of "\b.dll" give the Le32(10) prefix
    // below, which counts bytes in the code page, not characters.
    std::string gbkName = "\xB2\xE5\xBC\xFE\\b.dll";
    std::string utf8Line = "\xE6\x8F\x92\xE4\xBB\xB6\\b.dll=1F\r\n";
    // Le32(0) is the empty content of the file that was never written.
    std::string expected = std::string(1, '\x01') + Le32(10) + gbkName + Le32(0) +
                           Le32(21) + "launcher_manifest.txt" + Le32(static_cast<uint32_t>(utf8Line.size())) + utf8Line;
    EXPECT_EQ(expected, FileBytes(path));

    // A name the entrance program's code page cannot carry fails the staging;
    // nothing is written for it (no "?" in its place).
    DownloadTaskInfo thai(L"http://x/tq_game.tqpkg", L"\x0E01.dll", L"", 0, 1);
    CDNResourceDataProcessor other(thai);
    other.rootFolder = root;
    EXPECT_FALSE(StageLauncherFile(path, DownloadTaskResultInfo(thai, 200), &other));
    // The failed call leaves the file byte for byte as it was, with no partial record.
    EXPECT_EQ(expected, FileBytes(path));
}

TEST(LauncherStaging, AnEmptyManifestLeavesTheFileIncomplete) {
    std::wstring root = FreshTestFolder(L"update-staging-empty");
    std::wstring path = StagingFilePath(root);
    SetStagingFlag(path, 0);
    StoreLauncherManifest(path, ResourceInfoMap());
    // With nothing to list, no manifest record is written and the flag stays 0.
    EXPECT_EQ(std::string(1, '\0'), FileBytes(path));
    DeleteStagingFile(path);
    std::string bytes;
    // DeleteStagingFile removes the file itself, so the read fails.
    EXPECT_FALSE(ReadFileBytes(path, &bytes));
}

TEST(LauncherStaging, AFailedWriteFailsTheStagingAndNeverMarksItComplete) {
    std::wstring root = FreshTestFolder(L"update-staging-locked");
    std::wstring path = StagingFilePath(root);
    ASSERT_TRUE(SetStagingFlag(path, 0));
    DownloadTaskInfo task(L"http://x/tq_game.tqpkg", L"a.dll", L"", 0, 3);
    CDNResourceDataProcessor processor(task);
    processor.rootFolder = root;
    WriteFileBytes(root + L"a.dll", "\x01\x02\x03");
    {
        CFile holder;  // another program holds the file without sharing it
        ASSERT_TRUE(holder.Open(path, CFile::modeWrite));
        // Both writes fail while the holder keeps the file open for writing.
        EXPECT_FALSE(StageLauncherFile(path, DownloadTaskResultInfo(task, 200), &processor));
        EXPECT_FALSE(StoreLauncherManifest(path, OneEntry(L"a.dll", L"9E")));
    }
    // After the holder closes, the file is still only the 0 flag byte: neither call half-wrote a
    // record or set the flag.
    EXPECT_EQ(std::string(1, '\0'), FileBytes(path));
}
