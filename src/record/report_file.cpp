#include "record/report_file.h"

#include <algorithm>

using platform::ErrorCode;
using platform::File;
using platform::FileFacts;
using platform::FileIdentity;
using platform::kSuccess;
using platform::System;

namespace {

// Between two tries: short beside the bound, long enough that runs waiting
// side by side cost the machine nothing.
constexpr std::uint32_t kBetweenTriesMilliseconds = 10;

// kIsTheSave where the open file may be the save: the loaded file, or the
// file the save's name leads to now; or, where the loaded file is not known,
// a file with other names, one of which may be the save's.
ErrorCode checkNotTheSave(System& system, const FileFacts& facts, const char* saveName, const FileIdentity& loaded)
{
    if (!loaded.known && facts.links > 1)
        return kIsTheSave;
    if (system.sameFile(facts.identity, loaded))
        return kIsTheSave;
    FileIdentity named;
    if (const ErrorCode code = system.identityOfName(saveName, named))
        return code;
    return system.sameFile(facts.identity, named) ? kIsTheSave : kSuccess;
}

// What one try found: kSuccess, or why not, and whether a try by the name
// again may find otherwise.
struct Found {
    ErrorCode code;
    bool tryAgain = false;
};

// One pass over the name: kSuccess with `report` open, locked and emptied
// (or a FIFO or a device, open); otherwise why not, with `report` perhaps
// still open.
Found tryOnce(System& system, const char* name, const char* saveName, const FileIdentity& loaded, File& report)
{
    // A file this very open made can be no other file under a new name. Only
    // a create-new open tells that, as it happens: a look-up before an open
    // can be overtaken by a link made in between.
    ErrorCode code = system.createNew(name, report);
    const bool made = code == kSuccess;
    if (!made && system.alreadyExists(code))
        code = system.openWithoutTruncating(name, report);
    if (code != kSuccess)
        return system.heldElsewhere(code) ? Found{kLockedElsewhere, true} : Found{code};

    // Wine can't describe a file whose name another process has just
    // removed or relinked: the name is tried again.
    FileFacts facts;
    code = system.describe(report, facts);
    if (code != kSuccess)
        return {code, true};
    // A file that this run made is not compared: its number may be the one
    // the loaded save had, given again once the game replaced the save.
    if (!made) {
        code = checkNotTheSave(system, facts, saveName, loaded);
        if (code != kSuccess)
            return {code};
        if (facts.refusesReplacing != kSuccess)
            return {facts.refusesReplacing};
    }
    // A FIFO or a device has no length to cut and no lock to take.
    if (!facts.regular)
        return {kSuccess};

    code = system.tryExclusiveLock(report);
    if (code != kSuccess)
        return system.heldElsewhere(code) ? Found{kLockedElsewhere, true} : Found{code};
    // The report must be the file called `name`: one moved or deleted since
    // the open would take the report where no one looks for it, and into a
    // file that is now another's (a backup under a new name). A file that
    // can't be told to be the one named is taken as moved.
    FileIdentity named;
    code = system.identityOfName(name, named);
    if (code != kSuccess)
        return {code};
    if (!system.sameFile(named, facts.identity))
        return {kMovedElsewhere, true};
    return {system.truncate(report)};
}

} // namespace

ErrorCode openReportFile(System& system, const char* name, const char* saveName, const FileIdentity& loadedSave,
                         File& report)
{
    // The clock is read as each try begins, and only once a try has failed:
    // a run that finds the file free asks nothing of it. Only the clock
    // decides, so a run stopped (Ctrl-Z) past the bound makes one more try
    // when it goes on, if that try was due before the bound.
    bool failedBefore = false;
    std::uint32_t firstFailure = 0;
    for (;;) {
        const std::uint32_t begun = failedBefore ? system.milliseconds() : 0;
        const Found found = tryOnce(system, name, saveName, loadedSave, report);
        if (found.code == kSuccess)
            return kSuccess;
        (void)report.close(); // and its lock with it: another run may be waiting
        if (!found.tryAgain)
            return found.code;
        std::uint32_t waited = 0;
        if (failedBefore) {
            waited = begun - firstFailure;
        } else {
            failedBefore = true;
            firstFailure = system.milliseconds();
        }
        if (waited >= kReportRetryMilliseconds)
            return found.code;
        system.sleep(std::min(kBetweenTriesMilliseconds, kReportRetryMilliseconds - waited));
    }
}
