// savedump: writes the report save.txt from the game's save file savedata,
// both in the working directory. The command line is not used.

#include "driver/dump.h"
#include "driver/top_level.h"

int main() { runProgram(runDump); }
