// Opening the report file so that it is never the save, and never written
// by two runs at once: the order of its checks and its short retry, written
// once for every system on top of the system's services (platform/os.h).
#pragma once

#include <cstdint>

#include "platform/os.h"

// The codes openReportFile fails with when the report would be the save,
// when another holds the report past the retry's bound, and when the name
// led to another file at each try. No system uses them: on Windows they have
// the bit of codes that applications define, and no errno value comes near.
inline constexpr platform::ErrorCode kIsTheSave = 0x20000001;
inline constexpr platform::ErrorCode kLockedElsewhere = 0x20000002;
inline constexpr platform::ErrorCode kMovedElsewhere = 0x20000003;

// How long a run tries again for a report held elsewhere. Another run holds
// it for well under a millisecond (a few under Wine), so ten runs started
// at once all get it well within this; a file server's lease is given up
// sooner. What holds the report for longer is best named at once: nothing
// is shown meanwhile, so the bound is short enough to go unnoticed.
inline constexpr std::uint32_t kReportRetryMilliseconds = 1000;

// Opens the file `name` into `report`, locked against other runs and
// emptied, where it may be written: never the save, whether the file it was
// loaded from (`loadedSave`) or the file the name `saveName` leads to now,
// under whatever other name (a symbolic or hard link). A file this run made
// (a create-new open) is neither.
//
// Each try goes by the name afresh: open, the checks, the lock tried without
// waiting, the name checked to lead to the file still, then the emptying. A
// try that meets a lock or a lease held elsewhere, a name that moved, or a
// file the system can't describe (Wine's answer for a file whose name was
// just removed) closes its file and is followed by another after a short
// sleep, up to kReportRetryMilliseconds after the first such try; a try
// begun before that bound is followed by one more, however long the run was
// stopped meanwhile. The last try's finding is the failure: kLockedElsewhere,
// kMovedElsewhere or the system's code. kIsTheSave, or any other failure of
// the system, ends the run at once.
//
// `report` owns the file from the moment it is opened, so that whatever ends
// the run (a processor fault included) can close it and let go of its lock;
// on any failure it is closed on return. A FIFO or a device is returned
// open, neither locked nor emptied.
platform::ErrorCode openReportFile(platform::System& system, const char* name, const char* saveName,
                                   const platform::FileIdentity& loadedSave, platform::File& report);
