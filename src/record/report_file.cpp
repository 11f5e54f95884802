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
// little, try again, until the bound is spent. Only the clock decides, read
// as each try begins: a try made before the bound is followed by another,
// however long the run was stopped (Ctrl-Z) in between, so a run stopped
// past the bound makes one more try when it goes on.
class Wait {
public:
    Wait(const char* name, ReportSystem& system) : name_(name), system_(system) {}
    ~Wait() { takeBackNotice(); }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // Called after a try, begun at `triedAt`, that found the file held by
    // another, or led to by another name. False when that try was made at
    // the end of the bound or past it, so it was the last; otherwise sleeps
    // until the next try, which comes at the bound at the latest. A person
    // is told of the wait while another program holds the file, not for the
    // moment a name that moved is opened again.
    bool again(std::uint32_t triedAt, bool tell = true)
    {
        if (!begun_) {
            begun_ = true;
            started_ = triedAt = system_.milliseconds();
        }
        const std::uint32_t waited = triedAt - started_;
        if (waited >= kReportWaitMilliseconds)
            return false;
        if (tell)
            showNotice();
        system_.sleep(std::min(kRetryMilliseconds, kReportWaitMilliseconds - waited));
        return true;
    }

    // The clock as a try begins, for again(). Until a try has failed there
    // is no wait to measure, and the clock is not read: a run that finds the
    // file free asks nothing of it.
    std::uint32_t tryBegins() { return begun_ ? system_.milliseconds() : 0; }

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
        system_.writeStandardError(blank, shown_ + 2);
        shown_ = 0;
    }

private:
    static constexpr std::size_t kNoticeSize = 200;

    // A run that waits says so where a person may be watching, so that it
    // doesn't seem to hang; a file or a pipe, read by scripts, gets nothing.
    // The words are shown only where they fit on one line of the terminal
    // with its last column free (some terminals wrap as soon as that is
    // written), so that going back to the line's start takes all of them
    // back; a terminal too narrow for them, or of a width no one told, gets
    // none.
    void showNotice() noexcept
    {
        if (shown_ > 0)
            return;
        const unsigned columns = system_.terminalColumns();
        char notice[kNoticeSize + 1];
        const int length = std::snprintf(notice, sizeof notice,
                                         "%s is in use by another program; waiting for it, %u seconds at most...",
                                         name_, kReportWaitMilliseconds / 1000);
        if (length <= 0 || static_cast<std::size_t>(length) > kNoticeSize || static_cast<unsigned>(length) >= columns)
            return;
        system_.writeStandardError(notice, static_cast<std::size_t>(length));
        shown_ = static_cast<std::size_t>(length);
    }

    const char* name_;
    ReportSystem& system_;
    bool begun_ = false;
    std::uint32_t started_ = 0;
    std::size_t shown_ = 0;
};

// kSuccess where the open report file may be emptied, kIsTheKeptFile where
// it may not, or the code of a file or name that can't be looked at, since
// then the file can't be told safe to empty.
ErrorCode checkNotKept(ReportSystem& system, const File& file, bool created, const char* keep,
                       const FileIdentity& loaded, ReportFileFacts& facts)
{
    if (const ErrorCode code = system.describe(file, facts))
        return code;
    if (isTheKeptFile(created, facts, {}, loaded))
        return kIsTheKeptFile;
    if (created)
        return kSuccess;
    FileIdentity kept;
    if (const ErrorCode code = system.identityOfName(keep, kept))
        return code;
    return isTheKeptFile(created, facts, kept, loaded) ? kIsTheKeptFile : kSuccess;
}

// Takes the report's lock, waiting for whoever holds it within the bound.
ErrorCode lockReport(ReportSystem& system, const File& file, Wait& wait)
{
    for (;;) {
        const std::uint32_t triedAt = wait.tryBegins();
        const ErrorCode code = system.tryLock(file);
        if (code == kSuccess && !wait.noticeShown())
            return kSuccess;
        if (code == kSuccess) {
            // A person can stop a terminal (Ctrl-S) for as long as they
            // like, and a write to it waits as long: a run that held the
            // lock meanwhile would hold up every other. So the notice is
            // taken back with the lock let go, and the lock is tried again.
            // A lock that can't be let go is let go with the file, before
            // the notice is taken back.
            if (const ErrorCode unlocked = system.unlock(file))
                return unlocked;
            wait.takeBackNotice();
            continue;
        }
        if (!system.heldElsewhere(code))
            return code;
        if (!wait.again(triedAt))
            return kLockedElsewhere;
    }
}

// One try at the file `name` leads to now: kSuccess with `file` open,
// locked and emptied; kMovedElsewhere where the name led elsewhere by the
// time the file was locked, to be tried again; or why it can't be.
ErrorCode openCheckLockAndEmpty(ReportSystem& system, const char* name, const char* keep, const FileIdentity& loaded,
                                Wait& wait, File& file)
{
    File opened;
    bool created = false;
    for (;;) {
        const std::uint32_t triedAt = wait.tryBegins();
        const ErrorCode code = system.open(name, opened, created);
        if (code == kSuccess)
            break;
        if (!system.heldElsewhere(code))
            return code;
        if (!wait.again(triedAt))
            return kLockedElsewhere;
    }

    ReportFileFacts facts;
    if (const ErrorCode kept = checkNotKept(system, opened, created, keep, loaded, facts))
        return kept;
    if (!created && facts.refusesReplacing != kSuccess)
        return facts.refusesReplacing;
    if (!facts.onDisk) {
        // A FIFO or a device has no length to cut and no lock to take.
        file = std::move(opened);
        return kSuccess;
    }
    if (const ErrorCode locked = lockReport(system, opened, wait))
        return locked;
    // Looked at again: a run may have waited, and the names in the folder
    // may have changed meanwhile.
    if (const ErrorCode kept = checkNotKept(system, opened, created, keep, loaded, facts))
        return kept;
    // The report must be the file called `name`: one moved or deleted
    // meanwhile would take the report where no one looks for it, and into
    // a file that is now another's (a backup under a new name).
    FileIdentity named;
    if (const ErrorCode looked = system.identityOfName(name, named))
        return looked;
    if (facts.identity.known && !platform::sameFile(named, facts.identity))
        return kMovedElsewhere;
    if (const ErrorCode emptied = system.empty(opened))
        return emptied;
    file = std::move(opened);
    return kSuccess;
}

// The system's own answers, from platform/os.h.
class System final : public ReportSystem {
public:
    ErrorCode open(const char* name, File& file, bool& created) override
    {
        return platform::openReportFile(name, file, created);
    }
    ErrorCode describe(const File& file, ReportFileFacts& facts) override
    {
        return platform::describeReportFile(file, facts);
    }
    ErrorCode identityOfName(const char* name, FileIdentity& identity) override
    {
        return platform::identityOfName(name, identity);
    }
    ErrorCode tryLock(const File& file) override { return platform::tryLockReport(file); }
    ErrorCode unlock(const File& file) override { return platform::unlockReport(file); }
    bool heldElsewhere(ErrorCode code) override { return platform::heldElsewhere(code); }
    ErrorCode empty(const File& file) override { return platform::emptyFile(file); }
    void releaseLoadedFile() override { platform::releaseLoadedFile(); }
    std::uint32_t milliseconds() override { return platform::monotonicMilliseconds(); }
    void sleep(std::uint32_t milliseconds) override { platform::sleepMilliseconds(milliseconds); }
    unsigned terminalColumns() override
    {
        return platform::standardErrorIsTerminal() ? platform::standardErrorColumns() : 0;
    }
    void writeStandardError(const char* bytes, std::size_t count) override
    {
        platform::writeStandardError(bytes, count);
    }
};

} // namespace

ReportSystem& theSystem()
{
    static System system;
    return system;
}

bool isTheKeptFile(bool created, const ReportFileFacts& facts, const FileIdentity& kept, const FileIdentity& loaded)
{
    if (created)
        return false;
    if (!loaded.known && facts.names > 1)
        return true;
    return platform::sameFile(facts.identity, loaded) || platform::sameFile(facts.identity, kept);
}

ErrorCode createReportFile(const char* name, const char* keep, const FileIdentity& loaded, File& file,
                           ReportSystem& system)
{
    ErrorCode code = kSuccess;
    {
        Wait wait(name, system);
        // A file let go because its name moved is closed before the name is
        // opened again, and its lock with it; each new try comes after a
        // sleep, within the one bound, as the clock reads when the move is
        // found.
        while ((code = openCheckLockAndEmpty(system, name, keep, loaded, wait, file)) == kMovedElsewhere)
            if (!wait.again(system.milliseconds(), false))
                break;
    }
    // The checks are made, whatever they found: the loaded file need no
    // longer be kept in use.
    system.releaseLoadedFile();
    return code;
}
