// Being told to stop, in the page's program: a page has no signals, and a
// closed tab takes the program's files with it.

#include "platform/os.h"

namespace platform {

void catchStops(StopHandler) {}

} // namespace platform
