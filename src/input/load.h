#pragma once

#include <string_view>

#include "input/bytes.h"
#include "platform/os.h"

// A file as loaded: its bytes, and what later steps need to know that file
// again under any name (the report must never be the save).
struct LoadedFile {
    Bytes bytes;
    platform::FileIdentity identity; // unknown where the system can't tell it
    platform::File keeper;           // keeps the identity the file's own, where the system needs that
};

// Reads the named file whole. Raises FileException for a failure of the file
// system and OutOfMemoryException when the buffer can't be had.
LoadedFile readFile(std::string_view name, platform::System& system = platform::theSystem());
