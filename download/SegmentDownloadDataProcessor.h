#pragma once
// Sits between the HTTP layer and the processors of the files of one segment,
// for the whole of its request (every attempt, on every host): passes Begin and
// End on to them, cuts the body of a ranged request into each file's own
// bytes, and keeps each file's state across attempts. The file processors are
// not owned.
//
// A file whose processor refuses for this machine's reason (its disk, a file
// held open), or refuses to begin at all, takes no further part: its bytes
// are passed by, its neighbours go on, and it keeps its own failure. Any
// other refusal (bytes that are not the file) fails the attempt, as the
// bytes' source is at fault.
#include <vector>

#include "download/DownloadDataProcessor.h"

class SegmentDownloadDataProcessor : public DownloadDataProcessor {
public:
    // processors: one per file of the segment, in file order; null leaves a file out.
    SegmentDownloadDataProcessor(const SegmentDownloadTaskInfo& segment, std::vector<DownloadDataProcessor*> processors);

    // The part of the segment still to fetch, from its first file that has a
    // processor and is neither kept nor out, to the segment's end; a whole
    // resource is the whole again. False when nothing is left to fetch.
    bool Remaining(int64_t* rangeStart, uint32_t* length) const;
    // The next attempts ask from rangeStart (a value Remaining gave; -1 for a
    // whole resource): the body's first byte lies there.
    void AskFrom(int64_t rangeStart);

    // Begins every file of the request that takes part; true when some did.
    bool Begin(uint32_t contentLength) override;
    // Ends every file that was begun; true when those that still take part ended well.
    bool End() override;
    // Whole resource: every processor gets every piece. Ranged: each processor
    // gets the bytes of its file's positions; bytes no processor takes are skipped.
    bool Write(const void* data, uint32_t count) override;
    bool GetContent(std::string* out) override { return true; }
    // The cause of the file whose refusal failed the attempt, naming that file
    // when its processor does not.
    FailureCause Failure() const override;

    size_t FileCount() const { return files_.size(); }
    // Nothing more is to be fetched for the file: it is kept, out, or has no processor.
    bool Settled(size_t file) const;
    bool HasProcessor(size_t file) const { return files_[file].processor != nullptr; }
    // The file's outcome when the request ended with result and cause: a file
    // that is out keeps its own, the others share the request's.
    int32_t ResultOf(size_t file, int32_t requestResult) const;
    FailureCause CauseOf(size_t file, const FailureCause& requestCause) const;

private:
    struct File {
        DownloadDataProcessor* processor = nullptr;
        bool out = false;      // refused for good: takes no further part
        bool begun = false;    // in the attempt under way
        int32_t result = 0;    // why it is out
        FailureCause cause;
    };
    // Positions of a file inside its segment: [start, end).
    int64_t Start(const File& f) const;
    int64_t End(const File& f) const;
    // The file refused: out for good when the refusal is this machine's (or
    // at its Begin), else the attempt fails. True when the attempt goes on.
    bool Refused(File& f, int32_t result, bool atBegin);
    // The file covering position pos that takes bytes, or null.
    File* FindCovering(int64_t pos);
    // The first position after pos that a file taking bytes covers; -1 when none.
    int64_t NextCoveredAfter(int64_t pos) const;

    SegmentDownloadTaskInfo segment;
    std::vector<File> files_;
    int64_t askedFrom_ = 0;  // position in the segment of the body's first byte
    int64_t received = 0;    // position in the segment of the next body byte
    File* currentFile_ = nullptr;
    File* failedAttempt_ = nullptr;  // whose refusal failed the attempt under way
};
