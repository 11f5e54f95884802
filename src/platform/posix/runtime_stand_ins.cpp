// The oldest C library the portable program runs with (its readme states
// it, and the release check holds the program to it) must not depend on the
// machine the program was built on.
//
// C libraries from 2.38 on give strtoul a new name for C23
// (__isoc23_strtoul, which also reads "0b" numbers), and a C++ runtime built
// against one (Debian 13's) calls it by that name where its exception pool
// reads its settings from the environment; linked into the program, that
// call alone would make the program need 2.38. Defined here, the name is the
// program's own and leads to the older function, which every version of the
// C library has: the runtime reads only decimal numbers with it. The program
// is linked with this file, not the core library, so that the name is
// there before the runtime asks for it; where nothing asks, the link drops it.

#include <cstdlib>

extern "C" {

// The C library's own strtoul by a name that no header renames.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
unsigned long __strtoul_internal(const char* text, char** end, int base, int group);

// Hidden: the program's alone, not offered to the libraries it loads.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
__attribute__((visibility("hidden"))) unsigned long __isoc23_strtoul(const char* text, char** end, int base)
{
    return __strtoul_internal(text, end, base, 0);
}
}
