#pragma once
// The debug trace: one line to the debugger output and to standard output, for
// every layer (the launcher's own log file, DRELLog.txt, is launcher/LauncherLog).
#include <string>

// Written verbatim, followed by CR LF; standard output gets it in the ANSI code page.
void DebugTrace(const std::wstring& text);
// The same for head followed by text, made into one line without a copy of
// the text first: a whole list traced is megabytes.
void DebugTrace(const wchar_t* head, const std::wstring& text);
// The same for a text given as UTF-8 bytes, read as Utf8BytesToText reads
// them. Well-formed bytes are decoded and written a piece at a time, each
// piece ending at a line break, so a list of megabytes is traced with no
// whole copy of it in either width.
void DebugTraceUtf8(const wchar_t* head, const std::string& utf8);
// A failed step on the disk, with the system's error code (taken first, so call
// it right after the failure), as network failures are traced with theirs:
// "写入磁盘失败\t<code>\t<step>[\t<what>]".
void TraceDiskError(const wchar_t* step, const std::wstring& what = std::wstring());
