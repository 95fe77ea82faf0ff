#pragma once
// The state and arithmetic behind the progress bar, the rotating tips on the
// status line and the speed line. Free of window code: the update flow tells
// it what happened, the window's timers ask it what to show.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ProgressTip {
    std::wstring text;
    int32_t phase;
    float from;
    float to;
};

class ProgressDisplay {
public:
    // The window has opened: the tips are ready, the bar is empty and nothing
    // is downloading.
    void Opened();
    // A run of the update starts: the byte counters and the six speed samples
    // start from zero, and nothing is downloading. The bar's pass stays until
    // the installed list is read.
    void RunStarted();
    // A step with nothing to count starts (the notice request, the comparison),
    // or the notice has answered: the bar is empty.
    void StepStarted();
    // The installed list's reading starts, each run's first step: the bar is
    // empty, and the next batch fills it from its first pass again.
    void LocalCheckStarted();
    // A step has ended, done or failed, or the whole update has: the bar is full.
    void StepEnded();
    // A download batch starts: the bar is empty and bytes are arriving.
    void BatchStarted();
    // Bytes of the batch received so far, of the whole batch: the bar fills
    // three times per batch (the first pass up to half the bytes, the second up
    // to about 88 %, the third to the end).
    void BytesArrived(int64_t downloaded, int64_t total);
    // Installed files are being checked, read bytes of total: the bar shows
    // the share read (all of it without a total). Returns the status line.
    std::wstring CheckAdvanced(int64_t read, int64_t total);
    // The player paused the batch: nothing is arriving, though late reports
    // still count their bytes.
    void Paused();
    // The player resumed it: bytes arrive again, and the speed starts over from
    // what has arrived (the paused seconds are no part of it).
    void Resumed();
    // The batch has ended, whichever way: nothing is arriving.
    void BatchEnded();

    // The fraction the bar shows, clamped to 0..1.
    float BarFraction() const;
    // The once-a-second tick: picks the tip and, while downloading, averages the
    // last six seconds, or the seconds since bytes began when there are fewer
    // (the seconds before the first byte are no part of the speed). True when
    // the status and speed lines are to be set to *statusText and *speedText.
    bool UpdateSpeedLine(std::wstring* statusText, std::wstring* speedText);
    // The bytes received of the batch's total: as the speed line shows them, and
    // as numbers.
    const std::wstring& ProgressText() const { return progressText_; }
    int64_t Downloaded() const { return downloaded_; }
    int64_t Total() const { return total_; }

private:
    static constexpr int kSpeedSamples = 6;

    void BuildTips();
    void SelectTip(int32_t phase, float fraction);

    float progress_ = 0;
    int32_t phase_ = 0;  // the bar's pass: only grows until the installed list is read again
    bool downloading_ = false;

    int64_t lastDownloaded_ = 0;  // the bytes the speed was last measured from
    int64_t downloaded_ = 0;
    int64_t total_ = 0;
    int32_t sampleIndex_ = 0;
    std::array<int64_t, kSpeedSamples> speedSamples_{};  // bytes of each of the last seconds
    int32_t speedSeconds_ = 0;  // samples since bytes began, up to six: the average's divisor
    std::wstring progressText_;
    const ProgressTip* currentTip_ = nullptr;
    std::vector<std::unique_ptr<ProgressTip>> tips_;
};
