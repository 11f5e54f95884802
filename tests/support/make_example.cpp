// Writes the example save file shipped in examples/: a plausible player's
// record, laid out by the test fixture builder and compressed with zlib.
//   savedump_make_example examples/savedata

#include <cstdio>

#include "save_builder.h"
#include "scratch_dir.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    SaveFields f;
    f.maxZanki = 5;
    f.maxBomb = 3;
    f.maxInk = 1200;
    f.maxCredit = 4;
    f.modes[0] = {98765432, 12};
    f.modes[1] = {54321000, 7};
    f.modes[2] = {1234567890, 2};
    f.modes[3] = {0, 0};
    f.unprinted55 = 0x0102030405060708;
    f.unprinted63 = 0x0A0B0C0D;
    f.gameOver = 41;
    f.correctItemMax = 350;
    f.special[0] = {5, 3, 2, 8};
    f.special[1] = {2, 1, 0, 4};
    f.special[2] = {1, 0, 0, 1};
    f.unprinted91 = {1, 2, 3, 4};
    for (std::size_t i = 0; i < f.unprinted95.size(); ++i)
        f.unprinted95[i] = static_cast<std::uint8_t>(0x10 + i);
    f.playTime = 200000; // 55 hours, 33 minutes, 20 seconds
    f.starBreak = 77;
    writeFile(argv[1], zlibStream(recordBytes(f), 9));
    return 0;
}
