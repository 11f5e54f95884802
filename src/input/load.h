#pragma once

#include <string_view>

#include "input/bytes.h"
#include "platform/os.h"

// Reads the named file whole. Raises FileException for a failure of the file
// system and OutOfMemoryException when the buffer can't be had.
Bytes readFile(std::string_view name, platform::System& system = platform::theSystem());
