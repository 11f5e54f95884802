// Writing the report as a new file renamed onto its name, so that it can be
// no other file (the save under another name least of all) and readers find
// the old report or the new one, never half of either. The order of the
// steps and the short retry are written once for every system, on top of
// the system's services (platform/os.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/os.h"

// The codes the report fails with where its name is a FIFO, a socket or a
// device, where another program holds it past the retry's bound, and where
// every name for the new file is taken. No system uses them: on Windows
// they have the bit of codes that applications define, and no errno value
// comes near.
inline constexpr platform::ErrorCode kNotAFile = 0x20000001;
inline constexpr platform::ErrorCode kHeldElsewhere = 0x20000002;
inline constexpr platform::ErrorCode kNamesTaken = 0x20000003;

// How long a run tries again to rename its report onto a name another
// program holds open (only Windows refuses that). Programs that look at a
// new or changed file (a virus scanner, an indexer, a folder synchronised)
// let go within a few hundred milliseconds; nothing is shown meanwhile, so
// the bound is short enough to go unnoticed, and what holds the file for
// longer is best named at once.
inline constexpr std::uint32_t kReplaceRetryMilliseconds = 1000;

// How many names a run tries for its new file (`name`, its process number,
// ".tmp", then "-2" and on before ".tmp"): a name is taken only by a file a
// stopped run left, so this many are taken only on purpose.
inline constexpr unsigned kMostNewNames = 100;

// The permission bits of a new file that replaces none (POSIX), before the
// umask: what any program's new file gets.
inline constexpr std::uint32_t kUsualPermissions = 0666;

// The bits the new file is made with where it replaces a file with
// `permissions`, before it has that file's group: anyone but its owner
// gets no more than the lesser of the old group's and the others' rights,
// which everyone but the old owner had, whichever group the new file
// starts in.
constexpr std::uint32_t permissionsWhileMade(std::uint32_t permissions)
{
    const std::uint32_t everyone = (permissions >> 3) & permissions & 07;
    return (permissions & 0700) | (everyone << 3) | everyone;
}

// The report's file, from its making to its name. Each step records how far
// it got before it begins the next, so that whatever ends the run (a
// processor fault or a signal in the middle of a step included) concludes
// from there, once, by one path: the file is closed and renamed onto the
// name, or removed where that can't or mustn't be done.
class ReportFile {
public:
    constexpr ReportFile() = default;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Makes the new file beside `name`, unless `name` is a directory, a
    // FIFO, a socket or a device, or a file the system refuses to replace.
    // Where `name` is a file, the new one is never wider than it: made with
    // permissionsWhileMade, then given its group (and owner, where the
    // system lets this run), and only then its exact permissions; where the
    // group can't be given, it stays as made. kSuccess, or why not
    // (kNamesTaken where every name is), with nothing made. `name` must
    // live until the file is finished.
    platform::ErrorCode begin(platform::System& system, const char* name) noexcept;

    // Writes the bytes of the report (all of it, or the lines written before
    // a failure) that the file hasn't taken yet, closes it and renames it
    // onto the name, trying again for a while where another program holds
    // the name (kHeldElsewhere after that). On any failure the new file is
    // removed and the old report stays. Nothing to do, and kSuccess, where
    // nothing was begun or all is finished. Safe in the processor-fault
    // handler, and from there in the middle of a call of its own.
    platform::ErrorCode finish(const char* bytes, std::size_t count) noexcept;

    // For a run told to stop: the new file is removed, unless every byte of
    // it was written, in which case it is closed and named as finish would.
    // Safe in a signal handler, in the middle of any call of its own.
    void abandon() noexcept;

    // The new file's name, while there is one.
    const char* newName() const noexcept { return newName_; }

private:
    enum class Stage : unsigned char {
        Idle,     // nothing begun, or all finished
        Opening,  // the new file's name chosen, and maybe made, without the open's answer kept yet
        Writing,  // the new file open, and its bytes to be written
        Closing,  // every byte written, or a failure met: the file to be closed
        Naming,   // closed, to be renamed onto the name
        Removing, // a failure met: the new file to be removed
    };
    static_assert(std::atomic<Stage>::is_always_lock_free);

    platform::ErrorCode writeRest(const char* bytes, std::size_t count) noexcept;
    platform::ErrorCode conclude() noexcept;
    void removeUnopened() noexcept;
    platform::ErrorCode replaceRetrying() noexcept;

    platform::System* system_ = nullptr;
    const char* name_ = "";
    platform::File file_;
    platform::ErrorCode failure_{};
    std::atomic<Stage> stage_{Stage::Idle};
    char newName_[64]{};
};
