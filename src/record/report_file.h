// Opening the report file: the order of its checks and the bounded wait for
// its lock, written once for every system on top of the platform's
// primitives, which it reaches through one small interface (ReportSystem):
// the system's own in the program, a scripted one in the tests, which
// changes files, names, locks and the clock on cue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os.h"

// The codes createReportFile fails with when `name` is the kept file, when
// another holds the report for longer than kReportWaitMilliseconds, and when
// the name kept leading to other files while the run waited. No system uses
// them: on Windows they have the bit of codes that applications define, and
// no errno value comes near them.
inline constexpr platform::ErrorCode kIsTheKeptFile = 0x20000001;
inline constexpr platform::ErrorCode kLockedElsewhere = 0x20000002;
inline constexpr platform::ErrorCode kMovedElsewhere = 0x20000003;

// How long a run waits for the report: long enough for another run to write
// its report, short enough that a run held by a stopped or stuck program ends
// with a word instead of seeming to hang.
inline constexpr unsigned kReportWaitMilliseconds = 5000;

// What opening the report asks of the system: the report file's primitives
// of platform/os.h, the clock, and standard error for the wait's notice.
class ReportSystem {
public:
    virtual platform::ErrorCode open(const char* name, platform::File& file, bool& created) = 0;
    virtual platform::ErrorCode describe(const platform::File& file, platform::ReportFileFacts& facts) = 0;
    virtual platform::ErrorCode identityOfName(const char* name, platform::FileIdentity& identity) = 0;
    virtual platform::ErrorCode tryLock(const platform::File& file) = 0;
    virtual platform::ErrorCode unlock(const platform::File& file) = 0;
    virtual bool heldElsewhere(platform::ErrorCode code) = 0;
    virtual platform::ErrorCode empty(const platform::File& file) = 0;
    virtual void releaseLoadedFile() = 0;
    virtual std::uint32_t milliseconds() = 0;
    virtual void sleep(std::uint32_t milliseconds) = 0;
    // The width of the terminal standard error is, in columns; 0 where it is
    // no terminal, or its width can't be told.
    virtual unsigned terminalColumns() = 0;
    virtual void writeStandardError(const char* bytes, std::size_t count) = 0;

protected:
    ~ReportSystem() = default;
};

// The system's own answers.
ReportSystem& theSystem();

// Opens the file `name` for writing, making it where there is none, and
// empties it once it is sure that it may: never the file `loaded` (the one
// the save was read from, wherever its name has gone since) nor the file the
// name `keep` leads to now, under whatever other name (a symbolic or hard
// link); the call then fails with kIsTheKeptFile. A file this very call made
// is neither. The file emptied is the one `name` leads to at that moment: a
// file moved, deleted or replaced while the run waited is let go, and the
// name opened again within the same bound (kMovedElsewhere past it).
// From before the file is emptied until its handle is closed, the caller
// holds the lock that other runs of this program wait for, so two runs never
// write one report at once. A run waits for that lock, and for a file that
// another holds for now (a lease), by trying again after short sleeps, with
// one last try at the end of kReportWaitMilliseconds; then the call fails
// with kLockedElsewhere. Where a person may be watching standard error, the
// wait is told there while it lasts, and taken back before the lock is held.
// Nothing is written to standard error while the lock is held.
platform::ErrorCode createReportFile(const char* name, const char* keep, const platform::FileIdentity& loaded,
                                     platform::File& file, ReportSystem& system = theSystem());

// Whether the open report file is the kept file: made by this run, it is
// not; otherwise it is where it is `loaded` or `kept` (the file `keep` leads
// to), or where it is not known which file was loaded and this one has
// several names, one of which may be the save's.
bool isTheKeptFile(bool created, const platform::ReportFileFacts& facts, const platform::FileIdentity& kept,
                   const platform::FileIdentity& loaded);
