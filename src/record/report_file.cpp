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

// A run whose own name is taken (left by a killed run of a process with the
// same number) takes the next; so many are taken only on purpose.
constexpr unsigned kMostNames = 100;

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
    handed_ = 0;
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

    // Only a create-new open tells, as it happens, that the file is new: a
    // look before an open can be overtaken by a link made in between. The
    // stage is set first, so that the file is finished from the moment it
    // is open, whatever ends the run.
    stage_ = Stage::Writing;
    ErrorCode code = kSuccess;
    for (unsigned attempt = 1; attempt <= kMostNames; ++attempt) {
        nameNew(newName_, sizeof newName_, name, system.processId(), attempt);
        code = system.createNew(newName_, file_);
        if (code == kSuccess || !system.alreadyExists(code))
            break;
    }
    if (code != kSuccess) {
        stage_ = Stage::Idle;
        return code;
    }
    // The new report takes the old one's permissions. A file system without
    // permission bits of its own (FAT) refuses them; the report is written
    // all the same.
    if (facts.kind == NameKind::File)
        (void)system.givePermissions(file_, facts.permissions);
    return kSuccess;
}

ErrorCode ReportFile::write(const char* bytes, std::size_t count) noexcept
{
    if (stage_ != Stage::Writing)
        return kSuccess;
    const ErrorCode code = writeRest(bytes, count);
    if (code == kSuccess) {
        handed_ += static_cast<std::uint32_t>(count);
    } else { // what the file holds is not the report: it is not named so
        failure_ = code;
        stage_ = Stage::Closing;
    }
    return code;
}

// The file is this run's own, so its size is what the writes have taken:
// a write that a fault cut short, or ended before the count was kept, is
// not written twice.
ErrorCode ReportFile::writeRest(const char* last, std::size_t count) noexcept
{
    std::uint32_t size = 0;
    if (const ErrorCode code = system_->fileSize(file_, size))
        return code;
    const std::size_t taken = size > handed_ ? size - handed_ : 0;
    return taken >= count ? kSuccess : file_.writeAll(last + taken, count - taken);
}

ErrorCode ReportFile::finish(const char* last, std::size_t count) noexcept
{
    if (stage_ == Stage::Writing && !file_.isOpen()) { // none made yet
        stage_ = Stage::Idle;
        return kSuccess;
    }
    if (stage_ == Stage::Writing) {
        failure_ = writeRest(last, count);
        stage_ = Stage::Closing;
    }
    if (stage_ == Stage::Closing) {
        // A close begun once and cut short leaves the handle closed: a second
        // call does nothing.
        const ErrorCode closed = file_.close();
        if (failure_ == kSuccess)
            failure_ = closed;
        stage_ = failure_ == kSuccess ? Stage::Naming : Stage::Removing;
    }
    if (stage_ == Stage::Naming) {
        failure_ = replaceRetrying();
        if (failure_ == kSuccess) {
            stage_ = Stage::Idle;
            return kSuccess;
        }
        stage_ = Stage::Removing;
    }
    if (stage_ == Stage::Removing) {
        (void)system_->remove(newName_);
        stage_ = Stage::Idle;
        return failure_;
    }
    return kSuccess;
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
