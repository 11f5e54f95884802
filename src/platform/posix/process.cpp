// The start of the process and its end.

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "platform/os.h"

namespace platform {

void startUp()
{
    // A closed standard descriptor would be the number the next open hands
    // out: save.txt would become standard error, and the error line would be
    // written into the report. Each closed one is taken by /dev/null first,
    // in order, so each open lands on the number it is meant for.
    // Where there is no /dev/null (a bare chroot or sandbox), the root folder,
    // opened for reading, takes the number: nothing can be written to it, so
    // the error line is lost there, but no file of the job becomes standard
    // error.
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(standard, F_GETFD) < 0 && errno == EBADF)
            if (::open("/dev/null", (standard == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY) < 0)
                (void)::open("/", O_RDONLY | O_DIRECTORY);
    // A write that can't be made (standard error a pipe nobody reads, a
    // file-size limit) must fail with its code, not kill the run before the
    // report's lines reach the file and the status is set.
    (void)::signal(SIGPIPE, SIG_IGN);
    (void)::signal(SIGXFSZ, SIG_IGN);
}

void exitProcess(int status) { std::exit(status); }

void exitNow(int status) noexcept { ::_exit(status); }

} // namespace platform
