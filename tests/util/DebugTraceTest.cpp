#include <gtest/gtest.h>

#include <string>

#include "util/DebugTrace.h"
#include "util/TextEncoding.h"

namespace {

std::string TracedText(const std::wstring& text) {
    testing::internal::CaptureStdout();
    DebugTrace(L"内容:\r\n", text);
    return testing::internal::GetCapturedStdout();
}

std::string TracedBytes(const std::string& utf8) {
    testing::internal::CaptureStdout();
    DebugTraceUtf8(L"内容:\r\n", utf8);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(DebugTraceUtf8, WritesWhatTheDecodedTextWould) {
    // Long enough to be written in several pieces, lines of Chinese among them,
    // one line far longer than a piece; then bytes that are not well-formed
    // (an overlong "/", a zero byte), which are decoded whole as before.
    std::string many;
    for (int i = 0; i < 6000; ++i) many += "\xE4\xB8\xAD\xE6\x96\x87\\file" + std::to_string(i) + ".dat=ABCDEF\r\n";
    const std::string oneLongLine = std::string(200000, 'x') + "\n\xE4\xB8\xAD";
    for (const std::string& utf8 : {std::string(), many, oneLongLine, std::string("a\xC0\xAF\r\nb"),
                                    std::string("a=1\r\n\0b=2", 10)}) {
        const std::string expected = TracedText(Utf8BytesToText(utf8.data(), utf8.size()));
        EXPECT_EQ(expected, TracedBytes(utf8)) << utf8.size();
    }
    // In the ANSI code page (936): "内容" in GBK.
    EXPECT_EQ("\xC4\xDA\xC8\xDD:\r\n\xD6\xD0\r\n", TracedBytes("\xE4\xB8\xAD"));
}
