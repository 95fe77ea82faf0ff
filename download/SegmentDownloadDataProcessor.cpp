#include "download/SegmentDownloadDataProcessor.h"

#include <algorithm>
#include <new>

#include "util/DebugTrace.h"

namespace {

// One step of one file's processor. Memory that runs out while a file is
// written (its buffers, the inflater's window) fails that file's step, and so
// the attempt, like any refusal; the worker goes on with its next attempt
// instead of taking the process down with it.
template <typename Step>
bool Guarded(const DownloadDataProcessor* p, Step step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        DebugTrace(L"内存不足\t" + p->info.name);
        return false;
    }
}

}  // namespace

SegmentDownloadDataProcessor::SegmentDownloadDataProcessor(const SegmentDownloadTaskInfo& segment,
                                                           std::vector<DownloadDataProcessor*> processors)
    : segment(segment), files_(segment.files.size()) {
    for (size_t i = 0; i < files_.size() && i < processors.size(); ++i) files_[i].processor = processors[i];
}

int64_t SegmentDownloadDataProcessor::Start(const File& f) const { return f.processor->info.offset - segment.rangeStart; }
int64_t SegmentDownloadDataProcessor::End(const File& f) const {
    return Start(f) + static_cast<int64_t>(f.processor->info.size);
}

bool SegmentDownloadDataProcessor::Settled(size_t file) const {
    const File& f = files_[file];
    return !f.processor || f.out || f.processor->IsKept();
}

bool SegmentDownloadDataProcessor::Remaining(int64_t* rangeStart, uint32_t* length) const {
    for (size_t i = 0; i < files_.size(); ++i) {
        if (Settled(i)) continue;
        if (segment.rangeStart < 0) {
            *rangeStart = segment.rangeStart;
            *length = segment.length;
        } else {
            // The files lie back to back and arrive in order: the rest is one
            // range from this file to the segment's end.
            const int64_t from = segment.files[i].offset;
            *rangeStart = from;
            *length = static_cast<uint32_t>(segment.rangeStart + static_cast<int64_t>(segment.length) - from);
        }
        return true;
    }
    return false;
}

void SegmentDownloadDataProcessor::AskFrom(int64_t rangeStart) {
    askedFrom_ = segment.rangeStart < 0 || rangeStart < 0 ? 0 : rangeStart - segment.rangeStart;
}

bool SegmentDownloadDataProcessor::Refused(File& f, int32_t result, bool atBegin) {
    FailureCause cause = f.processor->Failure();
    if (cause.file.empty()) cause.file = f.processor->info.name;
    // A refusal at the start, or one of this machine's, refuses again whatever
    // the network does: that file is out, and the others go on without it.
    if (atBegin || FailureClassOf(cause) == FailureClass::ThisMachine) {
        f.out = true;
        f.result = result;
        f.cause = cause;
        return true;
    }
    if (!failedAttempt_) failedAttempt_ = &f;
    return false;
}

FailureCause SegmentDownloadDataProcessor::Failure() const {
    if (failedAttempt_) {
        FailureCause cause = failedAttempt_->processor->Failure();
        if (cause.file.empty()) cause.file = failedAttempt_->processor->info.name;
        return cause;
    }
    // Every file that began refused to: the first one's cause.
    for (const File& f : files_) {
        if (f.out) return f.cause;
    }
    return FailureCause();
}

bool SegmentDownloadDataProcessor::Begin(uint32_t contentLength) {
    received = askedFrom_;
    currentFile_ = nullptr;
    failedAttempt_ = nullptr;
    bool anyBegun = false;
    bool anyWanted = false;
    for (File& f : files_) {
        f.begun = false;
        // Files that end before the body's first byte are not in this request.
        if (!f.processor || f.out || (segment.rangeStart >= 0 && End(f) <= askedFrom_ && Start(f) < askedFrom_)) {
            continue;
        }
        anyWanted = true;
        if (!Guarded(f.processor, [&] { return f.processor->Begin(contentLength); })) {
            // Ended at once, so that it is left as it was before the attempt.
            Guarded(f.processor, [&] { return f.processor->End(); });
            Refused(f, kDownloadBeginRefused, true);
            continue;
        }
        f.begun = true;
        anyBegun = true;
    }
    return anyBegun || !anyWanted;
}

bool SegmentDownloadDataProcessor::End() {
    received = askedFrom_;
    currentFile_ = nullptr;
    // Every processor that was begun is ended, even after another one failed:
    // a processor left un-ended would keep its file open into the next attempt.
    bool ok = true;
    for (File& f : files_) {
        if (!f.begun) continue;
        f.begun = false;
        const bool wasOut = f.out;
        if (!Guarded(f.processor, [&] { return f.processor->End(); }) && !wasOut &&
            !Refused(f, kDownloadFailed, false)) {
            ok = false;
        }
    }
    return ok;
}

SegmentDownloadDataProcessor::File* SegmentDownloadDataProcessor::FindCovering(int64_t pos) {
    auto takes = [this, pos](const File& f) { return f.begun && !f.out && Start(f) <= pos && pos < End(f); };
    if (currentFile_ && takes(*currentFile_)) return currentFile_;
    for (File& f : files_) {
        if (takes(f)) {
            currentFile_ = &f;
            return &f;
        }
    }
    return nullptr;
}

int64_t SegmentDownloadDataProcessor::NextCoveredAfter(int64_t pos) const {
    int64_t next = -1;
    for (const File& f : files_) {
        if (!f.begun || f.out || f.processor->info.size == 0) continue;
        int64_t start = Start(f);
        if (start > pos && (next < 0 || start < next)) next = start;
    }
    return next;
}

bool SegmentDownloadDataProcessor::Write(const void* data, uint32_t count) {
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    if (segment.rangeStart < 0) {
        for (File& f : files_) {
            if (!f.begun || f.out) continue;
            if (!Guarded(f.processor, [&] { return f.processor->Write(bytes, count); }) &&
                !Refused(f, kDownloadWriteRefused, false)) {
                ok = false;
            }
        }
        return ok;
    }
    uint32_t done = 0;
    while (done < count) {
        const uint32_t left = count - done;
        File* f = FindCovering(received);
        uint32_t n;
        if (f) {
            int64_t fileLeft = End(*f) - received;
            n = static_cast<uint32_t>(std::min<int64_t>(left, fileLeft));
            if (!Guarded(f->processor, [&] { return f->processor->Write(bytes + done, n); }) &&
                !Refused(*f, kDownloadWriteRefused, false)) {
                ok = false;
            }
        } else {
            // Nobody takes these bytes (a file without a processor or out, or
            // bytes beyond the range): skip them, but only up to the next file
            // that takes bytes.
            int64_t next = NextCoveredAfter(received);
            n = next < 0 ? left : static_cast<uint32_t>(std::min<int64_t>(left, next - received));
        }
        received += n;
        done += n;
    }
    return ok;
}

int32_t SegmentDownloadDataProcessor::ResultOf(size_t file, int32_t requestResult) const {
    return files_[file].out ? files_[file].result : requestResult;
}

FailureCause SegmentDownloadDataProcessor::CauseOf(size_t file, const FailureCause& requestCause) const {
    return files_[file].out ? files_[file].cause : requestCause;
}
