// The report's guard at every ordering it can meet, over a system the test
// scripts: a folder of files whose names, locks and leases change on cue, a
// clock that advances only when the run sleeps on it, and handles that are
// only numbers. Each row runs in no time, on Linux and on Windows alike.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/report_file.h"

using platform::ErrorCode;
using platform::FileIdentity;
using platform::Handle;
using platform::kSuccess;

namespace {

// The scripted system's codes for a name already taken, a file another
// holds for now, and a service made to fail.
constexpr ErrorCode kExists = 0x30000001;
constexpr ErrorCode kHeld = 0x30000002;
constexpr ErrorCode kFailed = 0x30000003;

enum class Step { CreateNew, Open, Describe, IdentityOfName, TryLock, Truncate };
constexpr Step kSteps[] = {Step::CreateNew,      Step::Open,    Step::Describe,
                           Step::IdentityOfName, Step::TryLock, Step::Truncate};
const char* nameOf(Step step)
{
    switch (step) {
    case Step::CreateNew: return "createNew";
    case Step::Open: return "openWithoutTruncating";
    case Step::Describe: return "describe";
    case Step::IdentityOfName: return "identityOfName";
    case Step::TryLock: return "tryExclusiveLock";
    case Step::Truncate: return "truncate";
    }
    return "?";
}

// A folder of named files, each a number: what the run opens, locks and
// empties is a file, whatever its names become.
class ScriptedSystem final : public platform::System {
public:
    using Cue = std::function<void(ScriptedSystem&)>;

    struct Entry {
        std::string content;
        FileIdentity identity;
        bool regular = true;
        bool lockedByAnother = false;  // another run's lock
        std::uint32_t leasedUntil = 0; // opens fail as held until then
        ErrorCode refusesReplacing = kSuccess;
    };

    // ---- The script ----

    int put(const std::string& name, std::string content)
    {
        const int number = static_cast<int>(files_.size());
        files_.push_back({std::move(content), {7, static_cast<std::uint64_t>(number) + 100, true}});
        folder_[name] = number;
        return number;
    }
    Entry& file(int number) { return files_.at(static_cast<std::size_t>(number)); }
    Entry& file(const std::string& name) { return file(fileNamed(name)); }
    std::string content(int number) const { return files_.at(static_cast<std::size_t>(number)).content; }
    std::optional<int> numberOf(const std::string& name) const
    {
        const auto found = folder_.find(name);
        return found == folder_.end() ? std::nullopt : std::optional(found->second);
    }
    // The file `name` leads to, where the script has made sure there is one.
    int fileNamed(const std::string& name) const
    {
        if (const std::optional<int> number = numberOf(name))
            return *number;
        throw std::logic_error("the script made no file named " + name);
    }
    void rename(const std::string& from, const std::string& to)
    {
        folder_[to] = fileNamed(from);
        folder_.erase(from);
    }
    void remove(const std::string& name) { folder_.erase(name); }
    void link(const std::string& existing, const std::string& name) { folder_[name] = fileNamed(existing); }
    // The next file the run makes gets this identity, as a file system that
    // hands a freed number to the next new file does.
    void nextMadeTakes(const FileIdentity& identity) { reused_ = identity; }

    // Runs `cue` once the clock reaches `when`.
    void at(std::uint32_t when, Cue cue) { clockCues_.emplace(when, std::move(cue)); }
    // The clock jumps, as it does for a run stopped meanwhile.
    void advance(std::uint32_t milliseconds) { now_ += milliseconds; }
    // The nth call of `step` (from 1) fails with kFailed; 0: every call.
    void failAt(Step step, int nth) { failures_[step] = nth; }
    // Runs `cue` just before the nth call of `step` (0: before every call).
    void before(Step step, int nth, Cue cue) { beforeCalls_[{step, nth}] = std::move(cue); }
    // Runs `cue` once the nth call of `step` has made its answer (0: every
    // call), as a run stopped right after that call would find things.
    void after(Step step, int nth, Cue cue) { afterCalls_[{step, nth}] = std::move(cue); }
    void withoutLocks() { locks_ = false; }

    // ---- What the run did ----

    std::uint32_t now() const { return now_; }
    int calls(Step step) const { return calls_.count(step) ? calls_.at(step) : 0; }
    bool emptiedUnlocked() const { return emptiedUnlocked_; }
    std::size_t openHandles() const { return handles_.size(); }
    // The file the run holds its lock on now, if any: a lock ends with the
    // handle it was taken through.
    std::optional<int> lockedFile() const { return lock_ ? std::optional(handles_.at(*lock_)) : std::nullopt; }
    std::optional<int> fileOf(const platform::File& opened) const
    {
        const auto found = handles_.find(opened.handle());
        return opened.isOpen() && found != handles_.end() ? std::optional(found->second) : std::nullopt;
    }

    // ---- The services ----

    ErrorCode openForReading(const char*, platform::File&) override { return kFailed; }
    ErrorCode fileSize(const platform::File&, std::uint32_t&) override { return kFailed; }
    ErrorCode readExactly(const platform::File&, void*, std::uint32_t) override { return kFailed; }
    ErrorCode keepIdentity(const platform::File&, platform::File&) override { return kSuccess; }
    ErrorCode writeAll(const platform::File&, const void*, std::size_t) noexcept override { return kFailed; }

    ErrorCode createNew(const char* name, platform::File& opened) override
    {
        return call(Step::CreateNew, [&] {
            if (numberOf(name))
                return kExists;
            const int number = put(name, "");
            if (reused_)
                file(number).identity = *std::exchange(reused_, std::nullopt);
            opened = handleTo(number);
            return kSuccess;
        });
    }
    ErrorCode openWithoutTruncating(const char* name, platform::File& opened) override
    {
        return call(Step::Open, [&] {
            const std::optional<int> existing = numberOf(name);
            if (existing && file(*existing).leasedUntil > now_)
                return kHeld;
            opened = handleTo(existing ? *existing : put(name, ""));
            return kSuccess;
        });
    }
    ErrorCode describe(const platform::File& opened, platform::FileFacts& facts) override
    {
        return call(Step::Describe, [&] {
            const int number = handles_.at(opened.handle());
            const Entry& entry = file(number);
            facts.identity = entry.identity;
            facts.links = 0;
            for (const auto& [name, named] : folder_)
                facts.links += named == number ? 1 : 0;
            facts.regular = entry.regular;
            facts.refusesReplacing = entry.refusesReplacing;
            return kSuccess;
        });
    }
    ErrorCode identityOfName(const char* name, FileIdentity& identity) override
    {
        return call(Step::IdentityOfName, [&] {
            const std::optional<int> number = numberOf(name);
            identity = number ? file(*number).identity : FileIdentity{};
            return kSuccess;
        });
    }
    bool sameFile(const FileIdentity& one, const FileIdentity& other) override
    {
        return one.known && other.known && one.device == other.device && one.file == other.file;
    }
    ErrorCode tryExclusiveLock(const platform::File& opened) override
    {
        return call(Step::TryLock, [&] {
            if (file(handles_.at(opened.handle())).lockedByAnother)
                return kHeld;
            if (locks_)
                lock_ = opened.handle();
            return kSuccess;
        });
    }
    ErrorCode truncate(const platform::File& opened) override
    {
        return call(Step::Truncate, [&] {
            const int number = handles_.at(opened.handle());
            if (locks_ && lockedFile() != number)
                emptiedUnlocked_ = true;
            file(number).content.clear();
            return kSuccess;
        });
    }
    ErrorCode close(Handle handle) noexcept override
    {
        handles_.erase(handle);
        if (lock_ == handle)
            lock_.reset();
        return kSuccess;
    }
    bool alreadyExists(ErrorCode code) override { return code == kExists; }
    bool heldElsewhere(ErrorCode code) override { return code == kHeld; }
    std::uint32_t milliseconds() override { return now_; }
    void sleep(std::uint32_t milliseconds) override
    {
        now_ += milliseconds;
        while (!clockCues_.empty() && clockCues_.begin()->first <= now_) {
            const Cue cue = clockCues_.begin()->second;
            clockCues_.erase(clockCues_.begin());
            cue(*this);
        }
    }

private:
    platform::File handleTo(int number)
    {
        const Handle handle = nextHandle_++;
        handles_[handle] = number;
        return {*this, handle};
    }

    void cue(const std::map<std::pair<Step, int>, Cue>& cues, Step step, int nth)
    {
        for (const int key : {nth, 0}) {
            const auto found = cues.find({step, key});
            if (found != cues.end())
                found->second(*this);
        }
    }

    template <typename Answer>
    ErrorCode call(Step step, const Answer& answer)
    {
        const int nth = ++calls_[step];
        cue(beforeCalls_, step, nth);
        const auto failure = failures_.find(step);
        const bool fails = failure != failures_.end() && (failure->second == nth || failure->second == 0);
        const ErrorCode code = fails ? kFailed : answer();
        cue(afterCalls_, step, nth);
        return code;
    }

    std::vector<Entry> files_;
    std::map<std::string, int> folder_;
    std::map<Handle, int> handles_;
    Handle nextHandle_ = 100;
    std::optional<Handle> lock_;
    std::optional<FileIdentity> reused_;
    std::multimap<std::uint32_t, Cue> clockCues_;
    std::map<Step, int> failures_;
    std::map<std::pair<Step, int>, Cue> beforeCalls_;
    std::map<std::pair<Step, int>, Cue> afterCalls_;
    std::map<Step, int> calls_;
    std::uint32_t now_ = 0;
    bool locks_ = true;
    bool emptiedUnlocked_ = false;
};

constexpr const char* kEarlier = "an earlier report";
constexpr const char* kSave = "the save";

// What a run leaves, and the rules every ordering keeps: nothing is emptied
// without the lock, the save is never emptied, and nothing but the report
// it returns is left open.
struct Outcome {
    ErrorCode result = kSuccess;
    std::optional<int> report;     // the file the run returned, open
    std::optional<int> lockHeldOn; // the file whose lock the run holds at the end
    std::uint32_t endedAt = 0;     // the scripted clock when the call returned
};

// The run, on the file loaded as the save (`save`, its number in the
// script) and what the system could tell of it (`loaded`).
Outcome runOn(ScriptedSystem& system, int save, FileIdentity loaded)
{
    platform::File report;
    Outcome outcome;
    outcome.result = openReportFile(system, "save.txt", "savedata", loaded, report);
    outcome.report = system.fileOf(report);
    outcome.lockHeldOn = system.lockedFile();
    outcome.endedAt = system.now();
    EXPECT_FALSE(system.emptiedUnlocked()) << "emptied a file without holding its lock";
    EXPECT_EQ(system.content(save), kSave) << "the save was emptied";
    EXPECT_EQ(system.openHandles(), outcome.report ? 1u : 0u) << "left a file open besides the report";
    EXPECT_EQ(outcome.report.has_value(), outcome.result == kSuccess);
    return outcome;
}

// The folder every row starts from: the save, and an earlier report.
void standardFolder(ScriptedSystem& system)
{
    system.put("savedata", kSave);
    system.put("save.txt", kEarlier);
}

// Another run holds the file `name` leads to until `when`, whatever its
// name is by then.
void heldUntil(ScriptedSystem& system, const std::string& name, std::uint32_t when)
{
    const int number = system.fileNamed(name);
    system.file(number).lockedByAnother = true;
    system.at(when, [number](ScriptedSystem& s) { s.file(number).lockedByAnother = false; });
}

void heldForGood(ScriptedSystem& system) { system.file("save.txt").lockedByAnother = true; }

struct Ordering {
    const char* name;
    std::function<void(ScriptedSystem&)> script;
    ErrorCode result;
    // The name the returned report has at the end, which was emptied (and
    // is locked, where the file system has locks); null where the run
    // returns none or returns a file it must not empty.
    const char* reportNamed;
    // Names whose files must keep the earlier report.
    std::vector<const char*> untouched;
    std::uint32_t endedAt;
    bool locked = true;      // whether the returned report is locked
    bool loadedKnown = true; // whether the system could tell which file was loaded
};

std::vector<Ordering> orderings()
{
    const auto movedAfterFirstTry = [](const ScriptedSystem::Cue& move) {
        return [move](ScriptedSystem& s) {
            heldForGood(s);
            s.after(Step::TryLock, 1, move);
        };
    };
    return {
        {"free", [](ScriptedSystem&) {}, kSuccess, "save.txt", {}, 0},
        {"no report yet", [](ScriptedSystem& s) { s.remove("save.txt"); }, kSuccess, "save.txt", {}, 0},
        {"held for good", heldForGood, kLockedElsewhere, nullptr, {"save.txt"}, 1000},
        {"held, let go at 300 ms",
         [](ScriptedSystem& s) { heldUntil(s, "save.txt", 300); },
         kSuccess,
         "save.txt",
         {},
         300},
        {"stopped past the bound, let go meanwhile: one more try",
         [](ScriptedSystem& s) {
             heldForGood(s);
             s.at(100, [](ScriptedSystem& t) {
                 t.advance(6000);
                 t.file("save.txt").lockedByAnother = false;
             });
         },
         kSuccess,
         "save.txt",
         {},
         6100},
        {"stopped right after a failed try, past the bound, let go meanwhile: one more try",
         [](ScriptedSystem& s) {
             heldForGood(s);
             s.after(Step::TryLock, 3, [](ScriptedSystem& t) {
                 t.advance(6000);
                 t.file("save.txt").lockedByAnother = false;
             });
         },
         kSuccess,
         "save.txt",
         {},
         6030},
        {"stopped past the bound, still held",
         [](ScriptedSystem& s) {
             heldForGood(s);
             s.at(100, [](ScriptedSystem& t) { t.advance(6000); });
         },
         kLockedElsewhere,
         nullptr,
         {"save.txt"},
         6100},
        {"a lease given up at 500 ms",
         [](ScriptedSystem& s) { s.file("save.txt").leasedUntil = 500; },
         kSuccess,
         "save.txt",
         {},
         500},
        {"a lease never given up",
         [](ScriptedSystem& s) { s.file("save.txt").leasedUntil = 99999; },
         kLockedElsewhere,
         nullptr,
         {"save.txt"},
         1000},
        {"moved away while another holds it: the report goes to a new save.txt",
         movedAfterFirstTry([](ScriptedSystem& t) { t.rename("save.txt", "backup.txt"); }),
         kSuccess,
         "save.txt",
         {"backup.txt"},
         10},
        {"deleted while another holds it: the report goes to a new save.txt",
         movedAfterFirstTry([](ScriptedSystem& t) { t.remove("save.txt"); }),
         kSuccess,
         "save.txt",
         {},
         10},
        {"replaced while another holds it: the report goes to the new save.txt",
         movedAfterFirstTry([](ScriptedSystem& t) {
             t.rename("save.txt", "old.txt");
             t.put("save.txt", "a newer report");
         }),
         kSuccess,
         "save.txt",
         {"old.txt"},
         10},
        {"moved between the lock and the emptying at every try: it fails and says so",
         [](ScriptedSystem& s) {
             s.after(Step::TryLock, 0, [](ScriptedSystem& t) {
                 t.rename("save.txt", "moved-" + std::to_string(t.calls(Step::TryLock)));
                 t.put("save.txt", kEarlier);
             });
         },
         kMovedElsewhere,
         nullptr,
         {"save.txt", "moved-1"},
         1000},
        {"the save renamed to save.txt while another holds the report",
         movedAfterFirstTry([](ScriptedSystem& t) { t.rename("savedata", "save.txt"); }),
         kIsTheSave,
         nullptr,
         {},
         10},
        {"a link to the save", [](ScriptedSystem& s) { s.link("savedata", "save.txt"); }, kIsTheSave, nullptr, {}, 0},
        {"the save's name led to the report while another held it",
         movedAfterFirstTry([](ScriptedSystem& t) { t.link("save.txt", "savedata"); }),
         kIsTheSave,
         nullptr,
         {"save.txt"},
         10},
        // As a script relinking save.txt to savedata overtakes a look-up of
        // the name: the open that finds the name taken is no sign that the
        // run made the file, and the file is compared with the save.
        {"linked to the save between the look for a free name and the open",
         [](ScriptedSystem& s) {
             s.remove("save.txt");
             s.before(Step::CreateNew, 1, [](ScriptedSystem& t) { t.link("savedata", "save.txt"); });
         },
         kIsTheSave,
         nullptr,
         {},
         0},
        // The game replaced the loaded save, and the file system gave its
        // number to the report this run made: not the save.
        {"made by this run, with the loaded save's number",
         [](ScriptedSystem& s) {
             s.remove("save.txt");
             s.nextMadeTakes(s.file("savedata").identity);
             s.rename("savedata", "savedata.old");
             s.put("savedata", "a newer save");
         },
         kSuccess,
         "save.txt",
         {},
         0},
        {"the loaded file unknown, the report a file of several names",
         [](ScriptedSystem& s) { s.link("save.txt", "backup.txt"); },
         kIsTheSave,
         nullptr,
         {"save.txt"},
         0,
         true,
         false},
        {"the loaded file unknown, the report a file of one name",
         [](ScriptedSystem&) {},
         kSuccess,
         "save.txt",
         {},
         0,
         true,
         false},
        {"a FIFO or a device: neither emptied nor locked",
         [](ScriptedSystem& s) { s.file("save.txt").regular = false; },
         kSuccess,
         nullptr,
         {"save.txt"},
         0},
        {"a file system without locks",
         [](ScriptedSystem& s) { s.withoutLocks(); },
         kSuccess,
         "save.txt",
         {},
         0,
         false},
        // As Wine answers for a file whose name was removed since the open.
        {"a file the system can't describe at one try: the name is tried again",
         [](ScriptedSystem& s) { s.failAt(Step::Describe, 1); },
         kSuccess,
         "save.txt",
         {},
         10},
        {"a file the system can't describe at any try: its word after the bound",
         [](ScriptedSystem& s) { s.failAt(Step::Describe, 0); },
         kFailed,
         nullptr,
         {"save.txt"},
         1000},
        {"a file the system refuses to replace",
         [](ScriptedSystem& s) { s.file("save.txt").refusesReplacing = kFailed; },
         kFailed,
         nullptr,
         {"save.txt"},
         0},
    };
}

// A run that meets each case of the retry: held at its first try, the file
// then moved away, and a new one made under the name.
void heldThenMoved(ScriptedSystem& system)
{
    standardFolder(system);
    heldForGood(system);
    system.after(Step::TryLock, 1, [](ScriptedSystem& s) { s.rename("save.txt", "backup.txt"); });
}

} // namespace

TEST(ReportGuard, EveryOrderingEndsAsItMust)
{
    for (const Ordering& c : orderings()) {
        SCOPED_TRACE(c.name);
        ScriptedSystem system;
        standardFolder(system);
        const int save = system.fileNamed("savedata");
        const FileIdentity loaded = c.loadedKnown ? system.file(save).identity : FileIdentity{};
        c.script(system);
        const Outcome outcome = runOn(system, save, loaded);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.endedAt, c.endedAt);
        for (const char* name : c.untouched) {
            ASSERT_TRUE(system.numberOf(name)) << name;
            EXPECT_EQ(system.content(system.fileNamed(name)), kEarlier) << name;
        }
        if (!c.reportNamed) {
            EXPECT_FALSE(outcome.lockHeldOn);
            continue;
        }
        if (!outcome.report) {
            ADD_FAILURE() << "no report file is open";
            continue;
        }
        EXPECT_EQ(outcome.report, system.numberOf(c.reportNamed));
        EXPECT_EQ(system.content(*outcome.report), "");
        EXPECT_EQ(outcome.lockHeldOn, c.locked ? outcome.report : std::nullopt);
    }
}

// Each service failing at each of its calls, in a run that retries and
// meets a moved name: the run ends with that failure, nothing left open or
// locked, nothing emptied; or, where the failure is one a try by the name
// again may not meet (describe), it goes on to a whole report.
TEST(ReportGuard, AServiceFailingAtAnyCallEndsTheRunCleanly)
{
    ScriptedSystem whole;
    heldThenMoved(whole);
    ASSERT_EQ(runOn(whole, 0, whole.file(0).identity).result, kSuccess);
    int tried = 0;
    for (const Step step : kSteps) {
        for (int nth = 1; nth <= whole.calls(step); ++nth, ++tried) {
            SCOPED_TRACE(std::string(nameOf(step)) + " failing at call " + std::to_string(nth));
            ScriptedSystem system;
            heldThenMoved(system);
            const int save = system.fileNamed("savedata");
            const int earlier = system.fileNamed("save.txt");
            system.failAt(step, nth);
            const Outcome outcome = runOn(system, save, system.file(save).identity);
            EXPECT_EQ(system.content(earlier), kEarlier) << "the earlier report was emptied";
            if (step == Step::Describe) {
                EXPECT_EQ(outcome.result, kSuccess);
                continue;
            }
            EXPECT_EQ(outcome.result, kFailed);
            EXPECT_FALSE(outcome.lockHeldOn);
        }
    }
    EXPECT_GE(tried, 9) << "the run made fewer calls than the orderings need";
}

// A processor fault at any call once a file is open: the fault handler can
// reach nothing but the report's owner, which it closes before it writes the
// error line, and that must let go of every file and lock the run holds, so
// that an error line that waits (a full pipe) holds up no other run.
TEST(ReportGuard, AFaultAfterTheOpenLeavesNothingHeldButWhatTheOwnerCloses)
{
    struct Fault {};
    ScriptedSystem whole;
    heldThenMoved(whole);
    ASSERT_EQ(runOn(whole, 0, whole.file(0).identity).result, kSuccess);
    int tried = 0;
    for (const Step step : {Step::Describe, Step::IdentityOfName, Step::TryLock, Step::Truncate}) {
        for (int nth = 1; nth <= whole.calls(step); ++nth, ++tried) {
            SCOPED_TRACE(std::string("a fault at ") + nameOf(step) + " call " + std::to_string(nth));
            ScriptedSystem system;
            heldThenMoved(system);
            const int save = system.fileNamed("savedata");
            platform::File report;
            std::optional<std::size_t> openAtErrorLine;
            bool lockedAtErrorLine = false;
            system.before(step, nth, [&](ScriptedSystem& s) {
                (void)report.close(); // what the fault handler does first
                openAtErrorLine = s.openHandles();
                lockedAtErrorLine = s.lockedFile().has_value();
                throw Fault{}; // the process ends here
            });
            const FileIdentity loaded = system.file(save).identity; // a copy: the script's files may move
            EXPECT_THROW((void)openReportFile(system, "save.txt", "savedata", loaded, report), Fault);
            ASSERT_TRUE(openAtErrorLine.has_value()) << "no fault was raised";
            EXPECT_EQ(openAtErrorLine.value_or(1), 0u) << "a file stayed open past the owner's close";
            EXPECT_FALSE(lockedAtErrorLine) << "the report stayed locked past the owner's close";
            EXPECT_EQ(system.content(save), kSave);
        }
    }
    EXPECT_GE(tried, 7);
}
