// The report's writing at every ordering it can meet, over a system the test
// scripts: a folder of names and files that change on cue, a rename another
// program refuses for a while, a clock that advances only when the run
// sleeps on it, and handles that are only numbers. Each row runs in no
// time, on Linux and on Windows alike.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/report_file.h"

using platform::ErrorCode;
using platform::Handle;
using platform::kSuccess;
using platform::NameFacts;
using platform::NameKind;

namespace {

// The scripted system's codes: a name already taken, a file another program
// holds open, a directory or a read-only file in the way, no such name, and
// a service made to fail.
constexpr ErrorCode kExists = 0x30000001;
constexpr ErrorCode kHeld = 0x30000002;
constexpr ErrorCode kIsDirectory = 0x30000003;
constexpr ErrorCode kReadOnly = 0x30000004;
constexpr ErrorCode kMissing = 0x30000005;
constexpr ErrorCode kFailed = 0x30000006;

enum class Step { LookAt, CreateNew, GiveOwnership, GivePermissions, FileSize, WriteAll, Close, Replace, Remove };
constexpr Step kSteps[] = {Step::LookAt,   Step::CreateNew, Step::GiveOwnership, Step::GivePermissions, Step::FileSize,
                           Step::WriteAll, Step::Close,     Step::Replace,       Step::Remove};
const char* nameOf(Step step)
{
    switch (step) {
    case Step::LookAt: return "lookAt";
    case Step::CreateNew: return "createNew";
    case Step::FileSize: return "fileSize";
    case Step::WriteAll: return "writeAll";
    case Step::Close: return "close";
    case Step::GiveOwnership: return "giveOwnership";
    case Step::GivePermissions: return "givePermissions";
    case Step::Replace: return "replace";
    case Step::Remove: return "remove";
    }
    return "?";
}

constexpr const char* kEarlier = "an earlier report";
constexpr const char* kSave = "the save";
constexpr const char* kReport = "Max Zanki:5\r\n...\r\nStar Break:77\r\n";
constexpr std::uint32_t kProcess = 1234;
constexpr const char* kNewName = "save.txt.1234.tmp";

// A folder of names, each leading to a file, a number: what the run writes
// is a file, whatever its names are or become.
class ScriptedSystem final : public platform::System {
public:
    using Cue = std::function<void(ScriptedSystem&)>;

    struct Node {
        std::string content;
        NameKind kind = NameKind::File;
        std::uint32_t permissions = 0644;
        std::uint32_t owner = kRunsOwner;
        std::uint32_t group = kRunsGroup;
        bool readOnly = false;
        // The permissions, owner and group the file had when its first byte
        // was written.
        std::optional<std::uint32_t> permissionsAtFirstByte{}, groupAtFirstByte{};
    };
    // Who the run is, as the system gives a new file's owner and group.
    static constexpr std::uint32_t kRunsOwner = 1000, kRunsGroup = 1000;
    // The permissions a new file gets from its create call: the umask.
    static constexpr std::uint32_t kUmask = 022;
    // The groups this run may give a file (its own, and one it belongs to).
    static constexpr std::uint32_t kAGroupOfTheRuns = 60;

    // ---- The script ----

    int put(const std::string& name, std::string content, NameKind kind = NameKind::File)
    {
        nodes_.push_back({std::move(content), kind});
        const int number = static_cast<int>(nodes_.size()) - 1;
        folder_[name] = number;
        return number;
    }
    Node& node(int number) { return nodes_.at(static_cast<std::size_t>(number)); }
    Node& node(const std::string& name) { return node(fileNamed(name)); }
    std::optional<int> numberOf(const std::string& name) const
    {
        const auto found = folder_.find(name);
        return found == folder_.end() ? std::nullopt : std::optional(found->second);
    }
    int fileNamed(const std::string& name) const
    {
        if (const std::optional<int> number = numberOf(name))
            return *number;
        throw std::logic_error("the script made no file named " + name);
    }
    std::optional<std::string> contentOf(const std::string& name) const
    {
        const std::optional<int> number = numberOf(name);
        return number ? std::optional(nodes_.at(static_cast<std::size_t>(*number)).content) : std::nullopt;
    }
    std::set<std::string> names() const
    {
        std::set<std::string> all;
        for (const auto& [name, number] : folder_)
            all.insert(name);
        return all;
    }
    void link(const std::string& existing, const std::string& name) { folder_[name] = fileNamed(existing); }
    void rename(const std::string& from, const std::string& to)
    {
        folder_[to] = fileNamed(from);
        folder_.erase(from);
    }
    // Another program holds the name `name` open until the clock reaches
    // `when`, so that nothing can be renamed onto it.
    void heldUntil(const std::string& name, std::uint32_t when) { heldUntil_[name] = when; }

    // Runs `cue` once the clock reaches `when`.
    void at(std::uint32_t when, Cue cue) { clockCues_.emplace(when, std::move(cue)); }
    // The clock jumps, as it does for a run stopped meanwhile.
    void advance(std::uint32_t milliseconds) { now_ += milliseconds; }
    // The nth call of `step` (from 1) fails with kFailed; 0: every call.
    void failAt(Step step, int nth) { failures_[step] = nth; }
    // Runs `cue` just before the nth call of `step` makes its answer (0:
    // every call), or once it has made it, as a run stopped there would
    // find things.
    void before(Step step, int nth, Cue cue) { beforeCalls_[{step, nth}] = std::move(cue); }
    void after(Step step, int nth, Cue cue) { afterCalls_[{step, nth}] = std::move(cue); }
    // The process has ended: its handles are closed, and later calls of the
    // run it cut short do nothing.
    void end()
    {
        ended_ = true;
        handles_.clear();
    }

    // ---- What the run did ----

    std::uint32_t now() const { return now_; }
    int calls(Step step) const { return calls_.count(step) ? calls_.at(step) : 0; }
    std::size_t openHandles() const { return handles_.size(); }

    // ---- The services ----

    ErrorCode openForReading(const char*, platform::File&) override { return kFailed; }
    ErrorCode readExactly(const platform::File&, void*, std::uint32_t) override { return kFailed; }

    ErrorCode lookAt(const char* name, NameFacts& facts) noexcept override
    {
        return call(Step::LookAt, [&] {
            facts = {};
            if (const std::optional<int> number = numberOf(name)) {
                const Node& found = node(*number);
                facts.kind = found.kind;
                facts.permissions = found.permissions;
                facts.owner = found.owner;
                facts.group = found.group;
                if (found.kind == NameKind::Directory)
                    facts.refusal = kIsDirectory;
                else if (found.readOnly)
                    facts.refusal = kReadOnly;
            }
            return kSuccess;
        });
    }
    // The file is made, and the cues after the call run, before the caller
    // holds its handle: as a signal after the system's answer finds it.
    ErrorCode createNew(const char* name, std::uint32_t permissions, platform::File& opened) noexcept override
    {
        platform::File made;
        const ErrorCode code = call(Step::CreateNew, [&] {
            if (numberOf(name))
                return kExists;
            const int number = put(name, "");
            node(number).permissions = permissions & ~kUmask;
            made = handleTo(number);
            return kSuccess;
        });
        if (code == kSuccess)
            opened = std::move(made);
        return code;
    }
    ErrorCode fileSize(const platform::File& opened, std::uint32_t& size) noexcept override
    {
        return call(Step::FileSize, [&] {
            size = static_cast<std::uint32_t>(node(handles_.at(opened.handle())).content.size());
            return kSuccess;
        });
    }
    ErrorCode writeAll(const platform::File& opened, const void* bytes, std::size_t count) noexcept override
    {
        return call(Step::WriteAll, [&] {
            Node& written = node(handles_.at(opened.handle()));
            if (count > 0 && !written.permissionsAtFirstByte) {
                written.permissionsAtFirstByte = written.permissions;
                written.groupAtFirstByte = written.group;
            }
            written.content.append(static_cast<const char*>(bytes), count);
            return kSuccess;
        });
    }
    // A close that fails lets go of the handle all the same, as the systems'
    // do.
    ErrorCode close(Handle handle) noexcept override
    {
        const ErrorCode code = call(Step::Close, [] { return kSuccess; });
        if (!ended_)
            handles_.erase(handle);
        return code;
    }
    ErrorCode givePermissions(const platform::File& opened, std::uint32_t permissions) noexcept override
    {
        return call(Step::GivePermissions, [&] {
            node(handles_.at(opened.handle())).permissions = permissions;
            return kSuccess;
        });
    }
    // The run is no root: it keeps its own owner, and gives only its groups.
    ErrorCode giveOwnership(const platform::File& opened, const NameFacts& facts) noexcept override
    {
        return call(Step::GiveOwnership, [&] {
            if (facts.group != kRunsGroup && facts.group != kAGroupOfTheRuns)
                return kFailed;
            node(handles_.at(opened.handle())).group = facts.group;
            return kSuccess;
        });
    }
    ErrorCode replace(const char* from, const char* to) noexcept override
    {
        return call(Step::Replace, [&] {
            const std::optional<int> moved = numberOf(from);
            if (!moved)
                return kMissing;
            if (heldUntil_.count(to) && heldUntil_.at(to) > now_)
                return kHeld;
            if (const std::optional<int> there = numberOf(to); there && node(*there).kind == NameKind::Directory)
                return kIsDirectory;
            folder_[to] = *moved;
            folder_.erase(from);
            return kSuccess;
        });
    }
    ErrorCode remove(const char* name) noexcept override
    {
        return call(Step::Remove, [&] { return folder_.erase(name) == 1 ? kSuccess : kMissing; });
    }
    std::uint32_t processId() noexcept override { return kProcess; }
    bool alreadyExists(ErrorCode code) noexcept override { return code == kExists; }
    bool heldElsewhere(ErrorCode code) noexcept override { return code == kHeld; }
    std::uint32_t milliseconds() noexcept override { return now_; }
    void sleep(std::uint32_t milliseconds) noexcept override
    {
        if (ended_)
            return;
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
            if (found != cues.end() && !ended_)
                found->second(*this);
        }
    }

    template <typename Answer>
    ErrorCode call(Step step, const Answer& answer)
    {
        if (ended_)
            return kFailed;
        const int nth = ++calls_[step];
        cue(beforeCalls_, step, nth);
        if (ended_)
            return kFailed;
        const auto failure = failures_.find(step);
        const bool fails = failure != failures_.end() && (failure->second == nth || failure->second == 0);
        const ErrorCode code = fails ? kFailed : answer();
        cue(afterCalls_, step, nth);
        return ended_ ? kFailed : code;
    }

    std::vector<Node> nodes_;
    std::map<std::string, int> folder_;
    std::map<Handle, int> handles_;
    std::map<std::string, std::uint32_t> heldUntil_;
    Handle nextHandle_ = 100;
    std::multimap<std::uint32_t, Cue> clockCues_;
    std::map<Step, int> failures_;
    std::map<std::pair<Step, int>, Cue> beforeCalls_;
    std::map<std::pair<Step, int>, Cue> afterCalls_;
    std::map<Step, int> calls_;
    std::uint32_t now_ = 0;
    bool ended_ = false;
};

// What a run left.
struct Outcome {
    ErrorCode result = kSuccess;
    std::uint32_t endedAt = 0; // the scripted clock when the run ended
};

// The run as the report stream makes it: begin, then finish with the
// report's bytes. The rules every ordering keeps: the file that was the save
// holds the save, and nothing is left open.
Outcome runOn(ScriptedSystem& system, int save)
{
    ReportFile file;
    Outcome outcome;
    outcome.result = file.begin(system, "save.txt");
    if (outcome.result == kSuccess)
        outcome.result = file.finish(kReport, std::char_traits<char>::length(kReport));
    outcome.endedAt = system.now();
    EXPECT_EQ(system.node(save).content, kSave) << "the save was written";
    EXPECT_EQ(system.openHandles(), 0u) << "left a file open";
    return outcome;
}

struct Ordering {
    const char* name;
    std::function<void(ScriptedSystem&)> script;
    ErrorCode result;
    // save.txt afterwards; null where there is none.
    const char* report;
    std::uint32_t endedAt;
    // The names the folder holds afterwards beside savedata and save.txt.
    std::set<std::string> others = {};
};

std::vector<Ordering> orderings()
{
    std::set<std::string> everyNewName{kNewName};
    for (int attempt = 2; attempt <= 100; ++attempt)
        everyNewName.insert("save.txt.1234-" + std::to_string(attempt) + ".tmp");
    const auto held = [](std::uint32_t until) {
        return [until](ScriptedSystem& s) { s.heldUntil("save.txt", until); };
    };
    return {
        {"an earlier report", [](ScriptedSystem&) {}, kSuccess, kReport, 0},
        {"no report yet",
         [](ScriptedSystem& s) { s.rename("save.txt", "other.txt"); },
         kSuccess,
         kReport,
         0,
         {"other.txt"}},
        {"save.txt another name of the save", [](ScriptedSystem& s) { s.link("savedata", "save.txt"); }, kSuccess,
         kReport, 0},
        {"save.txt a symbolic link to the save",
         [](ScriptedSystem& s) { s.put("save.txt", "savedata", NameKind::Link); }, kSuccess, kReport, 0},
        // A game saving by rename while the run writes: the new save is the
        // game's, and save.txt the report, wherever save.txt led before.
        {"the save replaced by a rename while its other name is written",
         [](ScriptedSystem& s) {
             s.link("savedata", "save.txt");
             s.before(Step::WriteAll, 1, [](ScriptedSystem& t) {
                 t.put("savedata.new", "a newer save");
                 t.rename("savedata.new", "savedata");
             });
         },
         kSuccess, kReport, 0},
        {"a directory", [](ScriptedSystem& s) { s.put("save.txt", "", NameKind::Directory); }, kIsDirectory, "", 0},
        {"a FIFO, a socket or a device", [](ScriptedSystem& s) { s.put("save.txt", kEarlier, NameKind::Special); },
         kNotAFile, kEarlier, 0},
        {"a file its user made read-only", [](ScriptedSystem& s) { s.node("save.txt").readOnly = true; }, kReadOnly,
         kEarlier, 0},
        {"made a directory after the look",
         [](ScriptedSystem& s) {
             s.before(Step::Replace, 1, [](ScriptedSystem& t) {
                 t.rename("save.txt", "old.txt");
                 t.put("save.txt", "", NameKind::Directory);
             });
         },
         kIsDirectory,
         "",
         0,
         {"old.txt"}},
        {"its own new name taken (a killed run's)",
         [](ScriptedSystem& s) { s.put(kNewName, "left behind"); },
         kSuccess,
         kReport,
         0,
         {kNewName}},
        {"every new name taken",
         [=](ScriptedSystem& s) {
             for (const std::string& name : everyNewName)
                 s.put(name, "left behind");
         },
         kNamesTaken, kEarlier, 0, everyNewName},
        {"held by another program, let go at 300 ms", held(300), kSuccess, kReport, 300},
        {"held by another program for good", held(99999), kHeldElsewhere, kEarlier, 1000},
        {"held, the run stopped past the bound and let go meanwhile: one more try",
         [](ScriptedSystem& s) {
             s.heldUntil("save.txt", 99999);
             s.at(100, [](ScriptedSystem& t) {
                 t.advance(6000);
                 t.heldUntil("save.txt", 0);
             });
         },
         kSuccess, kReport, 6100},
        {"held, the run stopped right after a failed try, past the bound, let go meanwhile: one more try",
         [](ScriptedSystem& s) {
             s.heldUntil("save.txt", 99999);
             s.after(Step::Replace, 3, [](ScriptedSystem& t) {
                 t.advance(6000);
                 t.heldUntil("save.txt", 0);
             });
         },
         kSuccess, kReport, 6030},
        {"held, the run stopped past the bound, still held",
         [](ScriptedSystem& s) {
             s.heldUntil("save.txt", 99999);
             s.at(100, [](ScriptedSystem& t) { t.advance(6000); });
         },
         kHeldElsewhere, kEarlier, 6100},
    };
}

// The folder every row starts from: the save, and an earlier report.
void standardFolder(ScriptedSystem& system)
{
    system.put("savedata", kSave);
    system.put("save.txt", kEarlier);
}

// A run that meets every step: its rename refused twice, then let through.
void heldForAMoment(ScriptedSystem& system)
{
    standardFolder(system);
    system.heldUntil("save.txt", 20);
}

} // namespace

TEST(ReportFile, EveryOrderingEndsAsItMust)
{
    for (const Ordering& c : orderings()) {
        SCOPED_TRACE(c.name);
        ScriptedSystem system;
        standardFolder(system);
        const int save = system.fileNamed("savedata");
        c.script(system);
        const Outcome outcome = runOn(system, save);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.endedAt, c.endedAt);
        EXPECT_EQ(system.contentOf("save.txt"), c.report ? std::optional<std::string>(c.report) : std::nullopt);
        std::set<std::string> names = c.others;
        names.insert("savedata");
        if (c.report)
            names.insert("save.txt");
        EXPECT_EQ(system.names(), names) << "a new file was left behind, or a name lost";
    }
}

// The new report is the old one's to read as the old one was, and never
// wider at any moment: made no wider than the old bits allow everyone who
// isn't the old owner, given the old group (where this run may) and only
// then the old bits, all before its first byte. Where the group can't be
// given, the file stays as it was made.
TEST(ReportFile, TheNewFileIsNeverWiderThanTheOldOne)
{
    struct Case {
        const char* name;
        std::optional<std::uint32_t> permissions, group; // the old report's; none: no old report
        std::uint32_t permissionsAfter, groupAfter;
    };
    constexpr std::uint32_t kOwn = ScriptedSystem::kRunsGroup, kTheRuns = ScriptedSystem::kAGroupOfTheRuns;
    const Case cases[] = {
        {"private", 0600, kOwn, 0600, kOwn},
        {"for everyone to read", 0644, kOwn, 0644, kOwn},
        {"for a group of the run's", 0660, kTheRuns, 0660, kTheRuns},
        {"for a group the run can't give", 0660, 50, 0600, kOwn},
        {"everyone but the group (a group shut out)", 0604, kTheRuns, 0604, kTheRuns},
        {"no old report: the usual bits, less the umask", std::nullopt, std::nullopt, 0644, kOwn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSystem system;
        standardFolder(system);
        if (c.permissions) {
            system.node("save.txt").permissions = *c.permissions;
            system.node("save.txt").group = *c.group;
        } else {
            system.rename("save.txt", "other.txt");
        }
        std::optional<std::uint32_t> made;
        system.after(Step::CreateNew, 1, [&](ScriptedSystem& s) { made = s.node(kNewName).permissions; });
        ASSERT_EQ(runOn(system, system.fileNamed("savedata")).result, kSuccess);
        const ScriptedSystem::Node& report = system.node("save.txt");
        EXPECT_EQ(report.permissions, c.permissionsAfter);
        EXPECT_EQ(report.group, c.groupAfter);
        EXPECT_EQ(report.permissionsAtFirstByte, c.permissionsAfter) << "bits given after a byte was written";
        EXPECT_EQ(report.groupAtFirstByte, c.groupAfter) << "group given after a byte was written";
        ASSERT_TRUE(made);
        if (c.permissions) {
            // Anyone but the owner, in any group, gets no more than they had.
            const std::uint32_t least = (*c.permissions >> 3) & *c.permissions & 07;
            EXPECT_EQ(*made & 077 & ~(least << 3 | least), 0u) << std::oct << "made with " << *made;
        }
    }
}

// Each service failing at each of its calls, in a run that meets every
// step: the run ends with that failure, nothing left open, the earlier
// report kept and the new file removed (unless the failure was the
// removal's own); a failure to give permissions is no failure.
TEST(ReportFile, AServiceFailingAtAnyCallEndsTheRunCleanly)
{
    ScriptedSystem whole;
    heldForAMoment(whole);
    ASSERT_EQ(runOn(whole, 0).result, kSuccess);
    int tried = 0;
    for (const Step step : kSteps) {
        // remove is called only on the way out of a failure
        const int calls = step == Step::Remove ? 1 : whole.calls(step);
        for (int nth = 1; nth <= calls; ++nth, ++tried) {
            SCOPED_TRACE(std::string(nameOf(step)) + " failing at call " + std::to_string(nth));
            ScriptedSystem system;
            heldForAMoment(system);
            system.failAt(step, nth);
            if (step == Step::Remove)
                system.failAt(Step::WriteAll, 1);
            const Outcome outcome = runOn(system, system.fileNamed("savedata"));
            if (step == Step::GivePermissions || step == Step::GiveOwnership) {
                EXPECT_EQ(outcome.result, kSuccess);
                EXPECT_EQ(system.contentOf("save.txt"), kReport);
                continue;
            }
            EXPECT_EQ(outcome.result, kFailed);
            EXPECT_EQ(system.contentOf("save.txt"), kEarlier) << "the earlier report was replaced";
            const std::set<std::string> left = step == Step::Remove
                ? std::set<std::string>{"savedata", "save.txt", kNewName}
                : std::set<std::string>{"savedata", "save.txt"};
            EXPECT_EQ(system.names(), left);
        }
    }
    EXPECT_GE(tried, 10) << "the run made fewer calls than the orderings need";
}

// Runs the whole report, ended by `handler` just before, or just after, each
// call the run makes: the handler runs as a processor fault's or a signal's
// would, and the process then ends. Calls check(step, afterTheCall, system)
// for each, and returns how many it tried. The rules every ending keeps:
// the save is the save, nothing is left open, and no new file is left.
template <typename Handler, typename Check>
int endedAtEveryCall(const Handler& handler, const Check& check)
{
    ScriptedSystem whole;
    heldForAMoment(whole);
    EXPECT_EQ(runOn(whole, 0).result, kSuccess);
    int tried = 0;
    for (const bool afterTheCall : {false, true}) {
        for (const Step step : kSteps) {
            for (int nth = 1; nth <= whole.calls(step); ++nth, ++tried) {
                SCOPED_TRACE(std::string("ended ") + (afterTheCall ? "after " : "before ") + nameOf(step) + " call " +
                             std::to_string(nth));
                ScriptedSystem system;
                heldForAMoment(system);
                const int save = system.fileNamed("savedata");
                ReportFile file;
                bool ended = false;
                const ScriptedSystem::Cue end = [&](ScriptedSystem& s) {
                    ended = true;
                    handler(file);
                    s.end();
                };
                if (afterTheCall)
                    system.after(step, nth, end);
                else
                    system.before(step, nth, end);
                if (file.begin(system, "save.txt") == kSuccess)
                    (void)file.finish(kReport, std::char_traits<char>::length(kReport));
                EXPECT_TRUE(ended);
                EXPECT_EQ(system.node(save).content, kSave);
                EXPECT_EQ(system.openHandles(), 0u) << "a file stayed open";
                EXPECT_EQ(system.names(), (std::set<std::string>{"savedata", "save.txt"})) << "a new file was left";
                check(step, afterTheCall, system);
            }
        }
    }
    return tried;
}

// A processor fault at any moment: the fault handler finishes the same file,
// from where the run was. save.txt is the earlier report or the whole new
// one, once; the new one once the file is known, even where the fault comes
// between the create and its handle being kept (then it is removed by name).
TEST(ReportFile, AFaultAtAnyMomentLeavesOneWholeReportOrTheEarlierOne)
{
    const int tried =
        endedAtEveryCall([](ReportFile& file) { (void)file.finish(kReport, std::char_traits<char>::length(kReport)); },
                         [](Step step, bool, ScriptedSystem& system) {
                             const bool known = step != Step::LookAt && step != Step::CreateNew;
                             EXPECT_EQ(system.contentOf("save.txt"), known ? kReport : kEarlier);
                         });
    EXPECT_GE(tried, 20);
}

// A stop from outside at any moment: nothing half made is left. The new file
// is removed, unless every byte was written and the file was being closed
// or named: then it is the report, whole.
TEST(ReportFile, AStopAtAnyMomentLeavesTheEarlierReportOrTheWholeNewOne)
{
    const int tried = endedAtEveryCall([](ReportFile& file) { file.abandon(); },
                                       [](Step step, bool, ScriptedSystem& system) {
                                           const bool whole = step == Step::Close || step == Step::Replace;
                                           EXPECT_EQ(system.contentOf("save.txt"), whole ? kReport : kEarlier);
                                       });
    EXPECT_GE(tried, 20);
}
