#include "launcher/ProgressDisplay.h"

#include <cstdio>
#include "launcher/ProgressFormat.h"

void ProgressDisplay::BuildTips() {
    if (!tips_.empty()) return;
    const ProgressTip table[] = {
        {L"美女指挥官正在为您调配游戏资源...", 0, 0.0f, 0.8f},
        {L"正在加载精致战舰模型", 0, 0.8f, 1.0f},
        {L"正在加载精致战舰模型", 1, 0.0f, 1.0f},
        {L"正在加载世界各大海域资源", 2, 0.0f, 1.0f},
    };
    for (const ProgressTip& tip : table) tips_.push_back(std::make_unique<ProgressTip>(tip));
}

void ProgressDisplay::Opened() {
    BuildTips();
    progress_ = 0;
    downloading_ = false;
}

void ProgressDisplay::RunStarted() {
    lastDownloaded_ = downloaded_ = total_ = 0;
    downloading_ = false;
    speedSamples_.fill(0);
    speedSeconds_ = 0;
}

void ProgressDisplay::StepStarted() { progress_ = 0; }

void ProgressDisplay::LocalCheckStarted() {
    progress_ = 0;
    phase_ = 0;
}

void ProgressDisplay::StepEnded() { progress_ = 1; }

void ProgressDisplay::BatchStarted() {
    downloading_ = true;
    progress_ = 0;
}

void ProgressDisplay::Paused() { downloading_ = false; }

void ProgressDisplay::Resumed() {
    downloading_ = true;
    lastDownloaded_ = downloaded_;
    speedSamples_.fill(0);
    speedSeconds_ = 0;
}

void ProgressDisplay::BatchEnded() { downloading_ = false; }

void ProgressDisplay::BytesArrived(int64_t d, int64_t t) {
    // What is shown never passes the total, whatever a report says.
    if (t > 0 && d > t) d = t;
    // Without a total there is no fraction; the bar stays empty rather than
    // showing a value that is not a number.
    float x = t > 0 ? static_cast<float>(static_cast<double>(d) / static_cast<double>(t)) * 2 : 0.0f;
    downloaded_ = d;
    total_ = t;
    if (x > 1) {
        if (phase_ == 0) phase_ = 1;
        x = (x - 1) * 1.3f;
        if (x > 1) {
            if (phase_ == 1) phase_ = 2;
            x = (x - 1) / 0.29999995f;
        }
    }
    progress_ = x;
    progressText_ = FormatSizeSigned(downloaded_) + L"/" + FormatSizeSigned(total_);
}

std::wstring ProgressDisplay::CheckAdvanced(int64_t read, int64_t total) {
    const float share = total > 0 ? static_cast<float>(read) / static_cast<float>(total) : 1;
    progress_ = share;
    wchar_t text[64];
    std::swprintf(text, 64, L"正在校验游戏文件 %d%%", static_cast<int>(share * 100));
    return text;
}

void ProgressDisplay::SelectTip(int32_t tipPhase, float p) {
    auto matches = [&](const ProgressTip* tip) {
        return tip->phase == tipPhase && tip->from <= p && p < tip->to;
    };
    if (currentTip_ && matches(currentTip_)) return;
    for (const auto& tip : tips_) {
        if (matches(tip.get())) {
            currentTip_ = tip.get();
            return;
        }
    }
}

float ProgressDisplay::BarFraction() const {
    if (!(progress_ > 0)) return 0.0f;  // also a value that is not a number
    return progress_ > 1 ? 1.0f : progress_;
}

bool ProgressDisplay::UpdateSpeedLine(std::wstring* statusText, std::wstring* speedText) {
    SelectTip(phase_, progress_);
    if (!downloading_ || !currentTip_) return false;

    const int64_t sample = downloaded_ - lastDownloaded_;
    speedSamples_[sampleIndex_] = sample;
    sampleIndex_ = (sampleIndex_ + 1) % kSpeedSamples;
    // Averaged over the seconds since bytes began: early in a download the
    // seconds before the first byte would show a fraction of the real rate.
    if ((speedSeconds_ > 0 || sample != 0) && speedSeconds_ < kSpeedSamples) ++speedSeconds_;
    int64_t sum = 0;
    for (int64_t s : speedSamples_) sum += s;
    int64_t speed = speedSeconds_ > 0 ? sum / speedSeconds_ : 0;

    wchar_t buffer[256];
    if (speed != 0 && total_ > 0) {
        lastDownloaded_ = downloaded_;
        int64_t left = total_ > downloaded_ ? total_ - downloaded_ : 0;
        int32_t seconds = static_cast<int32_t>(left / speed);
        std::swprintf(buffer, 256, L"速度:%ls/秒 预计:%ls 下载进度:%ls",
                      FormatSize(static_cast<uint64_t>(speed)).c_str(), FormatDuration(seconds).c_str(),
                      progressText_.c_str());
    } else {
        // No bytes in the last six seconds: say so, with what has arrived so far.
        std::swprintf(buffer, 256, L"速度:%dKB/秒 下载进度:%ls", 0, progressText_.c_str());
    }
    *statusText = currentTip_->text;
    *speedText = buffer;
    return true;
}
