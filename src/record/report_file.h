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
// device, and where another program holds it past the retry's bound. No
// system uses them: on Windows they have the bit of codes that applications
// define, and no errno value comes near.
inline constexpr platform::ErrorCode kNotAFile = 0x20000001;
inline constexpr platform::ErrorCode kHeldElsewhere = 0x20000002;

// How long a run tries again to rename its report onto a name another
// program holds open (only Windows refuses that). Programs that look at a
// new or changed file (a virus scanner, an indexer, a folder synchronised)
// let go within a few hundred milliseconds; nothing is shown meanwhile, so
// the bound is short enough to go unnoticed, and what holds the file for
// longer is best named at once.
inline constexpr std::uint32_t kReplaceRetryMilliseconds = 1000;

// The report's file, from its making to its name. Each step records how far
// it got before it begins the next, so that whatever ends the run (a
// processor fault in the middle of a step included) finishes from there,
// once: the bytes no write has taken are written, the file is closed and
// renamed onto the name, or removed where that can't be done.
class ReportFile {
public:
    constexpr ReportFile() = default;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Makes the new file beside `name` (its own name is `name`, the run's
    // process number and ".tmp"; a fresh one where that is taken), unless
    // `name` is a directory, a FIFO, a socket or a device, or a file the
    // system refuses to replace. kSuccess, or why not, with nothing made.
    // `name` must live until the file is finished.
    platform::ErrorCode begin(platform::System& system, const char* name) noexcept;

    // Hands bytes to the new file before the last of them (a full buffer).
    platform::ErrorCode write(const char* bytes, std::size_t count) noexcept;

    // Writes the bytes of `last` that no write has taken yet, closes the
    // file and renames it onto the name, trying again for a while where
    // another program holds the name (kHeldElsewhere after that). On any
    // failure the new file is removed and the old report stays. Nothing to
    // do, and kSuccess, where nothing was begun or all is finished. Safe in
    // the processor-fault handler, and from there in the middle of a call
    // of its own.
    platform::ErrorCode finish(const char* last, std::size_t count) noexcept;

    // The new file's name, while there is one.
    const char* newName() const noexcept { return newName_; }

private:
    enum class Stage : unsigned char {
        Idle,     // nothing begun, or all finished
        Writing,  // the new file open
        Closing,  // every byte given to it, or a failure met
        Naming,   // closed, to be renamed onto the name
        Removing, // a failure met: the new file to be removed
    };
    static_assert(std::atomic<Stage>::is_always_lock_free);

    platform::ErrorCode writeRest(const char* last, std::size_t count) noexcept;
    platform::ErrorCode replaceRetrying() noexcept;

    platform::System* system_ = nullptr;
    const char* name_ = "";
    platform::File file_;
    std::uint32_t handed_ = 0; // bytes given to the file before the last ones
    platform::ErrorCode failure_{};
    std::atomic<Stage> stage_{Stage::Idle};
    char newName_[64]{};
};
