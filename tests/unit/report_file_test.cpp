// The report's turn-taking at every ordering it can meet, over a system the
// test scripts: a folder of files whose names, locks and leases change on
// cue, a clock that advances only when the run sleeps on it, and a terminal
// that records what it was shown. Each row runs in no time on any system.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

#include "record/report_file.h"
#include "scratch_dir.h"

using platform::ErrorCode;
using platform::FileIdentity;
using platform::kSuccess;

namespace {

// The scripted system's code for a file another holds for now, and the code
// of a primitive made to fail.
constexpr ErrorCode kHeld = 0x30000001;
constexpr ErrorCode kFailed = 0x30000002;

constexpr std::string_view kNotice = "save.txt is in use by another program; waiting for it, 5 seconds at most...";

std::string shownAndTakenBack(std::string_view words)
{
    return std::string(words) + "\r" + std::string(words.size(), ' ') + "\r";
}

// Whether a handle is still open: a file the run let go of is closed, and
// its lock with it.
bool isOpen(platform::Handle handle)
{
#ifdef _WIN32
    DWORD flags = 0;
    return ::GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) != 0;
#else
    return ::fcntl(static_cast<int>(handle), F_GETFD) != -1;
#endif
}

enum class Step { Open, Describe, IdentityOfName, TryLock, Unlock, Empty };
constexpr Step kSteps[] = {Step::Open, Step::Describe, Step::IdentityOfName, Step::TryLock, Step::Unlock, Step::Empty};
const char* nameOf(Step step)
{
    switch (step) {
    case Step::Open: return "open";
    case Step::Describe: return "describe";
    case Step::IdentityOfName: return "identityOfName";
    case Step::TryLock: return "tryLock";
    case Step::Unlock: return "unlock";
    case Step::Empty: return "empty";
    }
    return "?";
}

// A folder of named files, each a number: what the run opens, locks and
// empties is a file, whatever its names become.
class ScriptedSystem final : public ReportSystem {
public:
    struct File {
        std::string content;
        bool onDisk = true;
        bool heldByAnother = false;    // another run's lock
        std::uint32_t leasedUntil = 0; // opens fail as held until then
        ErrorCode refusesReplacing = kSuccess;
    };

    // ---- The script ----

    int put(const std::string& name, std::string content)
    {
        files_.push_back({std::move(content)});
        folder_[name] = static_cast<int>(files_.size()) - 1;
        return folder_[name];
    }
    File& file(int number) { return files_.at(static_cast<std::size_t>(number)); }
    File& file(const std::string& name) { return file(folder_.at(name)); }
    bool has(const std::string& name) const { return folder_.count(name) > 0; }
    std::string content(int number) const { return files_.at(static_cast<std::size_t>(number)).content; }
    std::string content(const std::string& name) const { return content(folder_.at(name)); }
    void rename(const std::string& from, const std::string& to)
    {
        folder_[to] = folder_.at(from);
        folder_.erase(from);
    }
    void remove(const std::string& name) { folder_.erase(name); }
    void link(const std::string& existing, const std::string& name) { folder_[name] = folder_.at(existing); }
    FileIdentity identityOf(const std::string& name) const { return identityOf(folder_.at(name)); }

    // Runs `cue` once the clock reaches `at`.
    void at(std::uint32_t when, std::function<void(ScriptedSystem&)> cue) { cues_.emplace(when, std::move(cue)); }
    // The clock jumps, as it does for a run stopped meanwhile.
    void advance(std::uint32_t milliseconds) { now_ += milliseconds; }
    // The nth call of `step` (from 1) fails with kFailed.
    void failAt(Step step, int nth) { failures_[step] = nth; }
    // Runs `cue` once the nth call of `step` has made its answer, as a run
    // stopped right after that call would find things when it goes on.
    void after(Step step, int nth, std::function<void(ScriptedSystem&)> cue)
    {
        afterCalls_[{step, nth}] = std::move(cue);
    }
    void withoutLocks() { locks_ = false; }
    void terminal(unsigned columns) { columns_ = columns; }

    // ---- What the run did ----

    std::uint32_t now() const { return now_; }
    const std::string& screen() const { return screen_; }
    bool wroteWhileLocked() const { return wroteWhileLocked_; }
    bool emptiedUnlocked() const { return emptiedUnlocked_; }
    bool loadedReleased() const { return loadedReleased_; }
    int calls(Step step) const { return calls_.count(step) ? calls_.at(step) : 0; }
    // Whether the run holds its lock now, and on which file.
    std::optional<int> lockedFile() const
    {
        if (lock_ && isOpen(lock_->first))
            return lock_->second;
        return std::nullopt;
    }
    std::optional<int> fileOf(const platform::File& file) const
    {
        const auto found = handles_.find(file.handle());
        return file.isOpen() && found != handles_.end() ? std::optional(found->second) : std::nullopt;
    }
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

    // ---- The primitives ----

    ErrorCode open(const char* name, platform::File& opened, bool& created) override
    {
        if (failing(Step::Open))
            return kFailed;
        created = !has(name);
        if (!created && file(name).leasedUntil > now_)
            return kHeld;
        const int number = created ? put(name, "") : folder_.at(name);
        // A real handle, of a file of the test's own, so that closing it is
        // what closing a file is; the number it stands for is the script's.
        bool made = false;
        platform::File handle;
        if (platform::openReportFile(("handle-" + std::to_string(opens_++)).c_str(), handle, made) != kSuccess)
            throw std::runtime_error("no scratch file for a handle");
        // A handle number handed out again was closed, and its lock with it.
        if (lock_ && lock_->first == handle.handle())
            lock_.reset();
        handles_[handle.handle()] = number;
        opened = std::move(handle);
        return kSuccess;
    }
    ErrorCode describe(const platform::File& opened, platform::ReportFileFacts& facts) override
    {
        if (failing(Step::Describe))
            return kFailed;
        const int number = handles_.at(opened.handle());
        facts.identity = identityOf(number);
        facts.names = 0;
        for (const auto& [name, named] : folder_)
            facts.names += named == number ? 1 : 0;
        facts.onDisk = files_.at(static_cast<std::size_t>(number)).onDisk;
        facts.refusesReplacing = files_.at(static_cast<std::size_t>(number)).refusesReplacing;
        return kSuccess;
    }
    ErrorCode identityOfName(const char* name, FileIdentity& identity) override
    {
        if (failing(Step::IdentityOfName))
            return kFailed;
        identity = has(name) ? identityOf(name) : FileIdentity{};
        return kSuccess;
    }
    ErrorCode tryLock(const platform::File& opened) override
    {
        if (failing(Step::TryLock))
            return kFailed;
        const int number = handles_.at(opened.handle());
        const bool held = files_.at(static_cast<std::size_t>(number)).heldByAnother;
        if (!held && locks_)
            lock_ = {opened.handle(), number};
        cueAfter(Step::TryLock);
        return held ? kHeld : kSuccess;
    }
    ErrorCode unlock(const platform::File&) override
    {
        if (failing(Step::Unlock))
            return kFailed;
        lock_.reset();
        return kSuccess;
    }
    bool heldElsewhere(ErrorCode code) override { return code == kHeld; }
    ErrorCode empty(const platform::File& opened) override
    {
        if (failing(Step::Empty))
            return kFailed;
        const int number = handles_.at(opened.handle());
        if (locks_ && lockedFile() != number)
            emptiedUnlocked_ = true;
        files_.at(static_cast<std::size_t>(number)).content.clear();
        return kSuccess;
    }
    void releaseLoadedFile() override { loadedReleased_ = true; }
    std::uint32_t milliseconds() override { return now_; }
    void sleep(std::uint32_t milliseconds) override
    {
        now_ += milliseconds;
        while (!cues_.empty() && cues_.begin()->first <= now_) {
            const auto cue = cues_.begin()->second;
            cues_.erase(cues_.begin());
            cue(*this);
        }
    }
    unsigned terminalColumns() override { return columns_; }
    void writeStandardError(const char* bytes, std::size_t count) override
    {
        if (lockedFile())
            wroteWhileLocked_ = true;
        screen_.append(bytes, count);
    }

private:
    static FileIdentity identityOf(int number) { return {7, static_cast<std::uint64_t>(number) + 100, true}; }

    void cueAfter(Step step)
    {
        const auto cue = afterCalls_.find({step, calls_[step]});
        if (cue != afterCalls_.end())
            cue->second(*this);
    }

    bool failing(Step step)
    {
        const int call = ++calls_[step];
        const auto failure = failures_.find(step);
        return failure != failures_.end() && failure->second == call;
    }

    std::vector<File> files_;
    std::map<std::string, int> folder_;
    std::map<platform::Handle, int> handles_;
    std::optional<std::pair<platform::Handle, int>> lock_;
    std::multimap<std::uint32_t, std::function<void(ScriptedSystem&)>> cues_;
    std::map<Step, int> failures_;
    std::map<std::pair<Step, int>, std::function<void(ScriptedSystem&)>> afterCalls_;
    std::map<Step, int> calls_;
    std::uint32_t now_ = 0;
    unsigned columns_ = 0;
    bool locks_ = true;
    int opens_ = 0;
    std::string screen_;
    bool wroteWhileLocked_ = false;
    bool emptiedUnlocked_ = false;
    bool loadedReleased_ = false;
};

constexpr const char* kEarlier = "an earlier report";
constexpr const char* kSave = "the save";

// What a run leaves, and the rules every ordering keeps: nothing is written
// to standard error while the lock is held, nothing is emptied without it,
// the save is never emptied, and the loaded file is let go.
struct Outcome {
    ErrorCode result = kSuccess;
    std::optional<int> report;     // the file the run returned, open
    std::optional<int> lockHeldOn; // the file whose lock the run holds at the end
    std::uint32_t endedAt = 0;     // the scripted clock when the call returned
};

Outcome runOn(ScriptedSystem& system)
{
    ScratchDir handles;
    const int save = system.fileNamed("savedata");
    const FileIdentity loaded = system.identityOf("savedata");
    platform::File file;
    Outcome outcome;
    outcome.result = createReportFile("save.txt", "savedata", loaded, file, system);
    outcome.report = system.fileOf(file);
    outcome.lockHeldOn = system.lockedFile();
    outcome.endedAt = system.now();
    EXPECT_FALSE(system.wroteWhileLocked()) << "wrote to standard error while holding the report's lock";
    EXPECT_FALSE(system.emptiedUnlocked()) << "emptied a file without holding its lock";
    EXPECT_TRUE(system.loadedReleased()) << "kept the loaded file";
    EXPECT_EQ(system.content(save), kSave) << "the save was emptied";
    return outcome;
}

// The folder every row starts from: the save, and an earlier report.
void standardFolder(ScriptedSystem& system)
{
    system.put("savedata", kSave);
    system.put("save.txt", kEarlier);
}

struct Ordering {
    const char* name;
    std::function<void(ScriptedSystem&)> script;
    ErrorCode result;
    // The name the returned (and locked, where locks exist) report has at
    // the end, which was emptied; null where the run returns none.
    const char* reportNamed;
    // Names whose files must keep the earlier report.
    std::vector<const char*> untouched;
    std::string screen;
    std::uint32_t endedAt;
    bool locked = true; // whether the returned report is locked: where the file system has locks
};

// Another run holds the file `name` leads to until `when`, whatever its
// name is by then.
void heldUntil(ScriptedSystem& system, const std::string& name, std::uint32_t when)
{
    const int number = system.fileNamed(name);
    system.file(number).heldByAnother = true;
    system.at(when, [number](ScriptedSystem& s) { s.file(number).heldByAnother = false; });
}

std::vector<Ordering> orderings()
{
    const std::string told = shownAndTakenBack(kNotice);
    return {
        {"free", [](ScriptedSystem&) {}, kSuccess, "save.txt", {}, "", 0},
        {"no report yet", [](ScriptedSystem& s) { s.remove("save.txt"); }, kSuccess, "save.txt", {}, "", 0},
        {"held for ever",
         [](ScriptedSystem& s) { s.file("save.txt").heldByAnother = true; },
         kLockedElsewhere,
         nullptr,
         {"save.txt"},
         "",
         5000},
        {"held, let go at 1 s",
         [](ScriptedSystem& s) { heldUntil(s, "save.txt", 1000); },
         kSuccess,
         "save.txt",
         {},
         "",
         1000},
        {"held for ever, on a terminal",
         [](ScriptedSystem& s) {
             s.terminal(80);
             s.file("save.txt").heldByAnother = true;
         },
         kLockedElsewhere,
         nullptr,
         {"save.txt"},
         told,
         5000},
        {"held, let go at 1 s, on a terminal: the notice is taken back before the lock is held",
         [](ScriptedSystem& s) {
             s.terminal(80);
             heldUntil(s, "save.txt", 1000);
         },
         kSuccess,
         "save.txt",
         {},
         told,
         1000},
        {"on a 1-column terminal: no notice",
         [](ScriptedSystem& s) {
             s.terminal(1);
             s.file("save.txt").heldByAnother = true;
         },
         kLockedElsewhere,
         nullptr,
         {"save.txt"},
         "",
         5000},
        {"on a terminal as wide as the notice: no notice",
         [](ScriptedSystem& s) {
             s.terminal(static_cast<unsigned>(kNotice.size()));
             s.file("save.txt").heldByAnother = true;
         },
         kLockedElsewhere,
         nullptr,
         {"save.txt"},
         "",
         5000},
        {"on a terminal one column wider than the notice: the notice",
         [](ScriptedSystem& s) {
             s.terminal(static_cast<unsigned>(kNotice.size()) + 1);
             s.file("save.txt").heldByAnother = true;
         },
         kLockedElsewhere,
         nullptr,
         {"save.txt"},
         told,
         5000},
        {"stopped past the bound, let go meanwhile: one more try",
         [](ScriptedSystem& s) {
             s.file("save.txt").heldByAnother = true;
             s.at(100, [](ScriptedSystem& t) {
                 t.advance(6000);
                 t.file("save.txt").heldByAnother = false;
             });
         },
         kSuccess,
         "save.txt",
         {},
         "",
         6100},
        {"stopped right after a failed try, past the bound, let go meanwhile: one more try",
         [](ScriptedSystem& s) {
             s.file("save.txt").heldByAnother = true;
             s.after(Step::TryLock, 3, [](ScriptedSystem& t) {
                 t.advance(6000);
                 t.file("save.txt").heldByAnother = false;
             });
         },
         kSuccess,
         "save.txt",
         {},
         "",
         6060},
        {"stopped past the bound, still held",
         [](ScriptedSystem& s) {
             s.file("save.txt").heldByAnother = true;
             s.at(100, [](ScriptedSystem& t) { t.advance(6000); });
         },
         kLockedElsewhere,
         nullptr,
         {"save.txt"},
         "",
         6100},
        {"a lease given up at 500 ms",
         [](ScriptedSystem& s) { s.file("save.txt").leasedUntil = 500; },
         kSuccess,
         "save.txt",
         {},
         "",
         500},
        {"a lease never given up",
         [](ScriptedSystem& s) { s.file("save.txt").leasedUntil = 99999; },
         kLockedElsewhere,
         nullptr,
         {"save.txt"},
         "",
         5000},
        {"moved away during the wait: the report goes to a new save.txt",
         [](ScriptedSystem& s) {
             heldUntil(s, "save.txt", 1000);
             s.at(300, [](ScriptedSystem& t) { t.rename("save.txt", "backup.txt"); });
         },
         kSuccess,
         "save.txt",
         {"backup.txt"},
         "",
         1020},
        {"deleted during the wait: the report goes to a new save.txt",
         [](ScriptedSystem& s) {
             heldUntil(s, "save.txt", 1000);
             s.at(300, [](ScriptedSystem& t) { t.remove("save.txt"); });
         },
         kSuccess,
         "save.txt",
         {},
         "",
         1020},
        {"replaced during the wait: the report goes to the new save.txt",
         [](ScriptedSystem& s) {
             heldUntil(s, "save.txt", 1000);
             s.at(300, [](ScriptedSystem& t) {
                 t.rename("save.txt", "old.txt");
                 t.put("save.txt", "a newer report");
             });
         },
         kSuccess,
         "save.txt",
         {"old.txt"},
         "",
         1020},
        {"moved away as the bound ends: it fails and says so",
         [](ScriptedSystem& s) {
             heldUntil(s, "save.txt", 5000);
             s.at(4990, [](ScriptedSystem& t) { t.rename("save.txt", "backup.txt"); });
         },
         kMovedElsewhere,
         nullptr,
         {"backup.txt"},
         "",
         5000},
        {"the save renamed to save.txt during the wait",
         [](ScriptedSystem& s) {
             heldUntil(s, "save.txt", 1000);
             s.at(300, [](ScriptedSystem& t) { t.rename("savedata", "save.txt"); });
         },
         kIsTheKeptFile,
         nullptr,
         {},
         "",
         1020},
        {"a link to the save",
         [](ScriptedSystem& s) { s.link("savedata", "save.txt"); },
         kIsTheKeptFile,
         nullptr,
         {},
         "",
         0},
        {"a link to the save made during the wait",
         [](ScriptedSystem& s) {
             heldUntil(s, "save.txt", 1000);
             s.at(300, [](ScriptedSystem& t) { t.link("save.txt", "savedata"); });
         },
         kIsTheKeptFile,
         nullptr,
         {"save.txt"},
         "",
         1000},
        {"a FIFO or a device: neither emptied nor locked",
         [](ScriptedSystem& s) { s.file("save.txt").onDisk = false; },
         kSuccess,
         nullptr,
         {"save.txt"},
         "",
         0},
        {"a file system without locks",
         [](ScriptedSystem& s) { s.withoutLocks(); },
         kSuccess,
         "save.txt",
         {},
         "",
         0,
         false},
        {"a file the system refuses to replace",
         [](ScriptedSystem& s) { s.file("save.txt").refusesReplacing = kFailed; },
         kFailed,
         nullptr,
         {"save.txt"},
         "",
         0},
    };
}

} // namespace

TEST(ReportTurnTaking, EveryOrderingEndsAsItMust)
{
    for (const Ordering& c : orderings()) {
        SCOPED_TRACE(c.name);
        ScriptedSystem system;
        standardFolder(system);
        c.script(system);
        const Outcome outcome = runOn(system);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(system.screen(), c.screen);
        EXPECT_EQ(outcome.endedAt, c.endedAt);
        for (const char* name : c.untouched) {
            ASSERT_TRUE(system.numberOf(name)) << name;
            EXPECT_EQ(system.content(name), kEarlier) << name;
        }
        if (!c.reportNamed) {
            if (c.result != kSuccess) {
                EXPECT_FALSE(outcome.report);
            }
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

// Each primitive failing at each of its calls in a run that waits on a
// terminal and meets a moved name: the run ends with the failure, holding no
// lock, with the notice taken back and nothing emptied.
TEST(ReportTurnTaking, APrimitiveFailingAtAnyCallEndsTheRunCleanly)
{
    const auto script = [](ScriptedSystem& s) {
        standardFolder(s);
        s.terminal(80);
        heldUntil(s, "save.txt", 1000);
        s.at(300, [](ScriptedSystem& t) { t.rename("save.txt", "backup.txt"); });
    };
    ScriptedSystem whole;
    script(whole);
    ASSERT_EQ(runOn(whole).result, kSuccess);
    int tried = 0;
    for (const Step step : kSteps) {
        for (int nth = 1; nth <= whole.calls(step); ++nth, ++tried) {
            SCOPED_TRACE(std::string(nameOf(step)) + " failing at call " + std::to_string(nth));
            ScriptedSystem system;
            script(system);
            const int earlier = system.fileNamed("save.txt");
            system.failAt(step, nth);
            const Outcome outcome = runOn(system);
            EXPECT_EQ(outcome.result, kFailed);
            EXPECT_FALSE(outcome.report);
            EXPECT_FALSE(outcome.lockHeldOn);
            EXPECT_EQ(system.content(earlier), kEarlier) << "the earlier report was emptied";
            const std::string& screen = system.screen();
            EXPECT_TRUE(screen.empty() || screen == shownAndTakenBack(kNotice)) << screen;
        }
    }
    EXPECT_GE(tried, 10) << "the run made fewer calls than the orderings need";
}
