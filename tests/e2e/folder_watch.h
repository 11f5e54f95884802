// Watching a folder for what a run does in it, so that a test acts at the
// moment a run reaches a step instead of guessing at timings.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

// Tells when a process closes a file it wrote in a folder: a run's new
// report, closed just before the run renames it onto save.txt (its first
// try, where another program holds save.txt). For the native program and
// the Windows one alike, without a switch in either.
class ClosedIn {
public:
    explicit ClosedIn(const std::filesystem::path& folder) : watch_(::inotify_init1(IN_CLOEXEC))
    {
        if (watch_ >= 0 && ::inotify_add_watch(watch_, folder.c_str(), IN_CLOSE_WRITE) >= 0)
            return;
        if (watch_ >= 0)
            ::close(watch_);
        throw std::runtime_error("can't watch " + folder.string());
    }
    ~ClosedIn() { ::close(watch_); }
    ClosedIn(const ClosedIn&) = delete;
    ClosedIn& operator=(const ClosedIn&) = delete;

    // Waits for the next close of a file written whose name begins with
    // `prefix`, for at most 60 s.
    bool next(const std::string& prefix)
    {
        for (;;) {
            while (!pending_.empty()) {
                const std::string closed = pending_.front();
                pending_.erase(pending_.begin());
                if (closed.starts_with(prefix))
                    return true;
            }
            pollfd ready{watch_, POLLIN, 0};
            if (::poll(&ready, 1, 60000) != 1)
                return false;
            alignas(inotify_event) char events[4096];
            const ssize_t got = ::read(watch_, events, sizeof events);
            if (got <= 0)
                return false;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0)
                    pending_.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int watch_;
    std::vector<std::string> pending_;
};
