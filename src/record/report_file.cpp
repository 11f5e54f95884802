#include "record/report_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>

using platform::ErrorCode;
using platform::kSuccess;
using platform::NameFacts;
using platform::NameKind;

namespace {

// Between two tries: short beside the bound, long enough that a run waiting
// costs the machine nothing.
constexpr std::uint32_t kBetweenTriesMilliseconds = 10;

// What a run told to stop makes of a file it was still writing: no report.
// Never reported, since the run ends by the stop.
constexpr ErrorCode kStopped = 0x20000004;

// "save.txt.1234.tmp", then "save.txt.1234-2.tmp" and on.
void nameNew(char* out, std::size_t room, const char* name, std::uint32_t process, unsigned attempt)
{
    const std::size_t length = std::strlen(name);
    if (length + 32 > room) { // only a name of the program's own comes here
        *out = '\0';
        return;
    }
    // Each number takes at most 10 characters: the 32 leave room for both.
    char* at = std::copy(name, name + length, out);
    *at++ = '.';
    at = std::to_chars(at, at + 10, process).ptr;
    if (attempt > 1) {
        *at++ = '-';
        at = std::to_chars(at, at + 10, attempt).ptr;
    }
    at = std::copy_n(".tmp", 4, at);
    *at = '\0';
}

} // namespace

ErrorCode ReportFile::begin(platform::System& system, const char* name) noexcept
{
    system_ = &system;
    name_ = name;
    failure_ = kSuccess;
    // What the name is decides before anything is made: what can't be
    // replaced is refused with nothing changed. A name that changes after
    // this look is caught by the rename (a directory) or replaced as the
    // file it then is, and nothing of the save is touched either way.
    NameFacts facts;
    if (const ErrorCode code = system.lookAt(name, facts))
        return code;
    if (facts.kind == NameKind::Special)
        return kNotAFile;
    if (facts.refusal != kSuccess)
        return facts.refusal;
    const bool replacesAFile = facts.kind == NameKind::File;

    // Only a create-new open tells, as it happens, that the file is new: a
    // look before an open can be overtaken by a link made in between. The
    // name is whole before the stage says Opening, so that whatever ends the
    // run from then on removes the file by that name, whether or not the
    // open has answered yet.
    for (unsigned attempt = 1;; ++attempt) {
        if (attempt > kMostNewNames)
            return kNamesTaken;
        nameNew(newName_, sizeof newName_, name, system.processId(), attempt);
        stage_ = Stage::Opening;
        const ErrorCode code = system.createNew(
            newName_, replacesAFile ? permissionsWhileMade(facts.permissions) : kUsualPermissions, file_);
        if (code == kSuccess)
            break;
        stage_ = Stage::Idle;
        if (!system.alreadyExists(code))
            return code;
    }
    stage_ = Stage::Writing;
    // The old report's group (and owner) first, then its permissions, before
    // any byte is written: the other way round, the new file would be as
    // open as the old one to a group that could not read that. A file
    // system without owners or permission bits of its own (FAT) refuses
    // them; the report is written all the same, as narrow as it was made.
    if (replacesAFile && system.giveOwnership(file_, facts) == kSuccess)
        (void)system.givePermissions(file_, facts.permissions);
    return kSuccess;
}

// The file is this run's own, so its size is what the writes have taken:
// a write that a fault cut short, or ended before its stage moved on, is
// not written twice.
ErrorCode ReportFile::writeRest(const char* bytes, std::size_t count) noexcept
{
    std::uint32_t size = 0;
    if (const ErrorCode code = system_->fileSize(file_, size))
        return code;
    return size >= count ? kSuccess : file_.writeAll(bytes + size, count - size);
}

ErrorCode ReportFile::finish(const char* bytes, std::size_t count) noexcept
{
    switch (stage_) {
    case Stage::Idle: return kSuccess;
    case Stage::Opening: // only a handler comes here, before any line was written
        removeUnopened();
        return kSuccess;
    case Stage::Writing:
        failure_ = writeRest(bytes, count);
        stage_ = Stage::Closing;
        break;
    default: break;
    }
    return conclude();
}

void ReportFile::abandon() noexcept
{
    switch (stage_) {
    case Stage::Idle: return;
    case Stage::Opening: removeUnopened(); return;
    case Stage::Writing:
        failure_ = kStopped;
        stage_ = Stage::Closing;
        break;
    default: break; // every byte written, or a failure met: as finish goes on
    }
    (void)conclude();
}

// The one way from a closing file to its end, for finish and abandon alike,
// and for a second caller that takes up where the first was cut short.
ErrorCode ReportFile::conclude() noexcept
{
    if (stage_ == Stage::Closing) {
        // A close begun once and cut short leaves the handle given up: a
        // second call does nothing.
        const ErrorCode closed = file_.close();
        if (failure_ == kSuccess)
            failure_ = closed;
        stage_ = failure_ == kSuccess ? Stage::Naming : Stage::Removing;
    }
    if (stage_ == Stage::Naming) {
        failure_ = replaceRetrying();
        stage_ = failure_ == kSuccess ? Stage::Idle : Stage::Removing;
    }
    if (stage_ == Stage::Removing) {
        (void)system_->remove(newName_);
        stage_ = Stage::Idle;
    }
    return failure_;
}

// The open may have made the file without its answer being kept: it is
// removed by its name, which holds this run's process number, so no other
// running process has it (at most a run stopped long ago left one there).
// The handle, if there is one, closes as the process ends.
void ReportFile::removeUnopened() noexcept
{
    (void)system_->remove(newName_);
    stage_ = Stage::Idle;
}

// The clock is read as each try begins, and only once a try has failed: a
// run whose rename goes through asks nothing of it. Only the clock decides,
// so a run stopped (Ctrl-Z) past the bound makes one more try when it goes
// on, if that try was due before the bound.
ErrorCode ReportFile::replaceRetrying() noexcept
{
    bool failedBefore = false;
    std::uint32_t firstFailure = 0;
    for (;;) {
        const std::uint32_t begun = failedBefore ? system_->milliseconds() : 0;
        const ErrorCode code = system_->replace(newName_, name_);
        if (code == kSuccess || !system_->heldElsewhere(code))
            return code;
        std::uint32_t waited = 0;
        if (failedBefore) {
            waited = begun - firstFailure;
        } else {
            failedBefore = true;
            firstFailure = system_->milliseconds();
        }
        if (waited >= kReplaceRetryMilliseconds)
            return kHeldElsewhere;
        system_->sleep(std::min(kBetweenTriesMilliseconds, kReplaceRetryMilliseconds - waited));
    }
}
