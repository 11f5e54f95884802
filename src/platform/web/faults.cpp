// Processor faults in the page's program: WebAssembly has no signals to
// catch. A trap (a bad access, a division by zero) ends the instance at once,
// without returning into the program; the page catches it around the run and
// writes the error line there.

#include "platform/os.h"

namespace platform {

void catchProcessorFaults(FaultHandler) {}

} // namespace platform
