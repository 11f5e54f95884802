#pragma once

#include <string_view>

#include "input/bytes.h"
#include "platform/os.h"

// Reads the named file whole. Raises FileException for a failure of the file
// system and OutOfMemoryException when the buffer can't be had. Where
// `identity` is given, it is set to which file was read, so that later steps
// can tell that file under any name.
Bytes readFile(std::string_view name, platform::FileIdentity* identity = nullptr);
