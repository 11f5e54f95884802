// Writes the fuzzer's seed corpus: real zlib streams of save records at every
// compression level and strategy, and streams of records cut short or run on.
//   savedump_make_seeds DIRECTORY

#include <cstdio>
#include <filesystem>
#include <string>

#include <zlib.h>

#include "save_builder.h"
#include "scratch_dir.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory(argv[1]);
    std::filesystem::create_directories(directory);

    SaveFields fields;
    fields.maxZanki = 255;
    fields.maxInk = 0x80000000;
    fields.modes[1] = {12345678901, 3};
    fields.modes[3] = {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF};
    fields.special[0] = {1, 2, 3, 4};
    fields.playTime = 0x00000000FFFFF1F0;
    fields.starBreak = 9;
    const std::string record = recordBytes(fields);

    int written = 0;
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (int level = 0; level <= 9; ++level)
        for (int strategy : strategies) {
            writeFile(directory / ("level" + std::to_string(level) + "-strategy" + std::to_string(strategy)),
                      zlibStream(record, level, strategy));
            ++written;
        }
    for (std::size_t length : {0, 1, 60, 75, 93, 129, 131, 4096}) {
        std::string content =
            length <= record.size() ? record.substr(0, length) : record + std::string(length - record.size(), '\x5A');
        writeFile(directory / ("length" + std::to_string(length)), zlibStream(content, 6));
        ++written;
    }
    (void)std::printf("%d seeds in %s\n", written, directory.c_str());
    return 0;
}
