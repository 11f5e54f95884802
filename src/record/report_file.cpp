#include "record/report_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

using platform::ErrorCode;
using platform::File;
using platform::FileIdentity;
using platform::kSuccess;
using platform::ReportFileFacts;

namespace {

// How long a waiting run sleeps between tries: short beside the wait's
// bound, long enough that a dozen waiting runs cost the machine nothing.
constexpr std::uint32_t kRetryMilliseconds = 20;

// A wait for the report, as a database's busy handler waits: try, sleep a
// little, try again, until the bound is spent. Only the clock decides, so a
// run stopped past the bound (Ctrl-Z) makes one more try when it goes on.
class Wait {
public:
    explicit Wait(const char* name) : name_(name) {}
    ~Wait() { takeBackNotice(); }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // Called after a try that found the file held by another. False when
    // the bound is spent, so that try was the last; otherwise sleeps until
    // the next try, which comes at the bound at the latest.
    bool again()
    {
        const std::uint32_t now = platform::monotonicMilliseconds();
        if (!begun_) {
            begun_ = true;
            started_ = now;
        }
        const std::uint32_t waited = now - started_;
        if (waited >= kReportWaitMilliseconds)
            return false;
        showNotice();
        platform::sleepMilliseconds(std::min(kRetryMilliseconds, kReportWaitMilliseconds - waited));
        return true;
    }

    bool noticeShown() const { return shown_ > 0; }

    // Blanks the notice's line and goes back to its start, so that the
    // screen, like a file or a pipe, keeps at most the one error line.
    void takeBackNotice() noexcept
    {
        if (shown_ == 0)
            return;
        char blank[kNoticeSize + 2];
        blank[0] = '\r';
        std::memset(blank + 1, ' ', shown_);
        blank[shown_ + 1] = '\r';
        platform::writeStandardError(blank, shown_ + 2);
        shown_ = 0;
    }

private:
    static constexpr std::size_t kNoticeSize = 200;

    // A run that waits says so where a person may be watching, so that it
    // doesn't seem to hang; a file or a pipe, read by scripts, gets nothing.
    // The words stay within one line of the terminal, whatever its width,
    // so that going back to the line's start takes all of them back.
    void showNotice() noexcept
    {
        if (shown_ > 0 || !platform::standardErrorIsTerminal())
            return;
        char notice[kNoticeSize + 1];
        const int length = std::snprintf(notice, sizeof notice,
                                         "%s is in use by another program; waiting for it, %u seconds at most...",
                                         name_, kReportWaitMilliseconds / 1000);
        if (length <= 0)
            return;
        std::size_t fits = std::min(static_cast<std::size_t>(length), kNoticeSize);
        // The last column is left free: some terminals wrap as soon as it is
        // written.
        if (const unsigned columns = platform::standardErrorColumns(); columns > 1)
            fits = std::min<std::size_t>(fits, columns - 1);
        platform::writeStandardError(notice, fits);
        shown_ = fits;
    }

    const char* name_;
    bool begun_ = false;
    std::uint32_t started_ = 0;
    std::size_t shown_ = 0;
};

// kSuccess where the open report file may be emptied, kIsTheKeptFile where
// it may not, or the code of a file or name that can't be looked at, since
// then the file can't be told safe to empty.
ErrorCode checkNotKept(const File& file, bool created, const char* keep, const FileIdentity& loaded,
                       ReportFileFacts& facts)
{
    if (const ErrorCode code = platform::describeReportFile(file, facts))
        return code;
    if (isTheKeptFile(created, facts, {}, loaded))
        return kIsTheKeptFile;
    if (created)
        return kSuccess;
    FileIdentity kept;
    if (const ErrorCode code = platform::identityOfName(keep, kept))
        return code;
    return isTheKeptFile(created, facts, kept, loaded) ? kIsTheKeptFile : kSuccess;
}

// Takes the report's lock, waiting for whoever holds it within the bound.
ErrorCode lockReport(const File& file, Wait& wait)
{
    for (;;) {
        const ErrorCode code = platform::tryLockReport(file);
        if (code == kSuccess && !wait.noticeShown())
            return kSuccess;
        if (code == kSuccess) {
            // A person can stop a terminal (Ctrl-S) for as long as they
            // like, and a write to it waits as long: a run that held the
            // lock meanwhile would hold up every other. So the notice is
            // taken back with the lock let go, and the lock is tried again.
            (void)platform::unlockReport(file);
            wait.takeBackNotice();
            continue;
        }
        if (!platform::heldElsewhere(code))
            return code;
        if (!wait.again())
            return kLockedElsewhere;
    }
}

ErrorCode openCheckLockAndEmpty(const char* name, const char* keep, const FileIdentity& loaded, File& file)
{
    Wait wait(name);
    File opened;
    bool created = false;
    ErrorCode code = kSuccess;
    while (platform::heldElsewhere(code = platform::openReportFile(name, opened, created)))
        if (!wait.again())
            return kLockedElsewhere;
    if (code != kSuccess)
        return code;

    ReportFileFacts facts;
    if (const ErrorCode kept = checkNotKept(opened, created, keep, loaded, facts))
        return kept;
    if (!created && facts.refusesReplacing != kSuccess)
        return facts.refusesReplacing;
    if (!facts.onDisk) {
        // A FIFO or a device has no length to cut and no lock to take.
        file = std::move(opened);
        return kSuccess;
    }
    if (const ErrorCode locked = lockReport(opened, wait))
        return locked;
    // Looked at again: a run may have waited, and the names in the folder
    // may have changed meanwhile.
    if (const ErrorCode kept = checkNotKept(opened, created, keep, loaded, facts))
        return kept;
    if (const ErrorCode emptied = platform::emptyFile(opened))
        return emptied;
    file = std::move(opened);
    return kSuccess;
}

} // namespace

bool isTheKeptFile(bool created, const ReportFileFacts& facts, const FileIdentity& kept, const FileIdentity& loaded)
{
    if (created)
        return false;
    if (!loaded.known && facts.names > 1)
        return true;
    return platform::sameFile(facts.identity, loaded) || platform::sameFile(facts.identity, kept);
}

ErrorCode createReportFile(const char* name, const char* keep, const FileIdentity& loaded, File& file)
{
    const ErrorCode code = openCheckLockAndEmpty(name, keep, loaded, file);
    // The checks are made, whatever they found: the loaded file need no
    // longer be kept in use.
    platform::releaseLoadedFile();
    return code;
}
