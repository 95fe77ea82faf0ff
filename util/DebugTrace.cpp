/*
 * Sends each trace line to an attached debugger as wide text and to standard output converted to
 * the thread's ANSI code page, flushing standard output once per finished line. Lines are built
 * whole before writing, except well-formed UTF-8, which is decoded and written in pieces that end
 * at line breaks.
 */
#include "util/DebugTrace.h"

#include <windows.h>
#include <cstdio>
#include <algorithm>
#include <cwchar>

#include "util/TextEncoding.h"

namespace {

// Writes without flushing, so a caller that writes several pieces of one line flushes once, after
// the last piece.
void WriteTracePiece(const std::wstring& text) {
    ::OutputDebugStringW(text.c_str());
    std::string bytes = TextToAnsi(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void WriteTraceLine(const std::wstring& line) {
    WriteTracePiece(line);
    std::fflush(stdout);
}

}  // namespace

void DebugTrace(const std::wstring& text) { WriteTraceLine(text + L"\r\n"); }

void DebugTrace(const wchar_t* head, const std::wstring& text) {
    std::wstring line;
    line.reserve(wcslen(head) + text.size() + 2);
    WriteTraceLine(line.append(head).append(text).append(L"\r\n"));
}

void DebugTraceUtf8(const wchar_t* head, const std::string& utf8) {
    if (!IsWellFormedUtf8(utf8.data(), utf8.size())) {
        DebugTrace(head, Utf8BytesToText(utf8.data(), utf8.size()));
        return;
    }
    // No UTF-8 sequence holds a line break's byte, so a piece that ends after
    // one decodes to its part of the whole text.
    const size_t kPieceBytes = 64 * 1024;
    std::wstring piece(head);
    std::wstring decoded;
    for (size_t start = 0; start < utf8.size();) {
        // The search for a line break starts at the piece's last allowed byte. Example: with
        // 200,000 bytes and the first line break after byte 65,535 at 70,000, the first piece is
        // bytes 0..70,000. With no line break left, the rest becomes one piece, so a piece can
        // exceed kPieceBytes.
        size_t end = utf8.find('\n', std::min(start + kPieceBytes, utf8.size()) - 1);
        end = end == std::string::npos ? utf8.size() : end + 1;
        DecodeWellFormedUtf8(utf8.data() + start, end - start, &decoded);
        piece.append(decoded);
        WriteTracePiece(piece);
        // The head goes out only with the first piece; later pieces carry decoded text alone.
        piece.clear();
        start = end;
    }
    // For empty UTF-8 the loop never runs, so the head and the line end are written together here.
    piece.append(L"\r\n");
    WriteTracePiece(piece);
    std::fflush(stdout);
}

void TraceDiskError(const wchar_t* step, const std::wstring& what) {
    // Read before building the line, since later calls could overwrite the thread's last error.
    const DWORD code = ::GetLastError();
    std::wstring line = L"写入磁盘失败\t" + IntToText(static_cast<int32_t>(code)) + L"\t" + step;
    if (!what.empty()) line += L"\t" + what;
    DebugTrace(line);
}
