// Opening the report file: the order of its checks and the bounded wait for
// its lock, written once for every system on top of the platform's
// primitives.
#pragma once

#include "platform/os.h"

// The codes createReportFile fails with when `name` is the kept file, and
// when another holds the report for longer than kReportWaitMilliseconds. No
// system uses them: on Windows they have the bit of codes that applications
// define, and no errno value comes near them.
inline constexpr platform::ErrorCode kIsTheKeptFile = 0x20000001;
inline constexpr platform::ErrorCode kLockedElsewhere = 0x20000002;

// How long a run waits for the report: long enough for another run to write
// its report, short enough that a run held by a stopped or stuck program ends
// with a word instead of seeming to hang.
inline constexpr unsigned kReportWaitMilliseconds = 5000;

// Opens the file `name` for writing, making it where there is none, and
// empties it once it is sure that it may: never the file `loaded` (the one
// the save was read from, wherever its name has gone since) nor the file the
// name `keep` leads to now, under whatever other name (a symbolic or hard
// link); the call then fails with kIsTheKeptFile. A file this very call made
// is neither.
// From before the file is emptied until its handle is closed, the caller
// holds the lock that other runs of this program wait for, so two runs never
// write one report at once. A run waits for that lock, and for a file that
// another holds for now (a lease), by trying again after short sleeps, with
// one last try at the end of kReportWaitMilliseconds; then the call fails
// with kLockedElsewhere. Where a person may be watching standard error, the
// wait is told there while it lasts and taken back before the lock is held.
platform::ErrorCode createReportFile(const char* name, const char* keep, const platform::FileIdentity& loaded,
                                     platform::File& file);

// Whether the open report file is the kept file: made by this run, it is
// not; otherwise it is where it is `loaded` or `kept` (the file `keep` leads
// to), or where it is not known which file was loaded and this one has
// several names, one of which may be the save's.
bool isTheKeptFile(bool created, const platform::ReportFileFacts& facts, const platform::FileIdentity& kept,
                   const platform::FileIdentity& loaded);
