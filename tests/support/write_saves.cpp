// Writes the saves the page's browser tests run, each as a file of its own,
// so that a test in another language takes the very cases the unit and
// end-to-end suites take:
//   savedump_write_saves FOLDER
// FOLDER/table/NAME.savedata: the failing saves of the shared table and a
// few whole records, each for comparing the page with the Linux program;
// FOLDER/unpacks-past-the-page.savedata: a small stream that unpacks to
// 1 GiB, more than the page's memory can hold.

#include <cstdio>
#include <filesystem>
#include <string>

#include "failure_cases.h"
#include "report_layout.h"
#include "save_builder.h"
#include "scratch_dir.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::filesystem::path table = folder / "table";
    std::filesystem::create_directories(table);
    const auto write = [&](std::string name, const std::string& bytes) {
        for (char& c : name)
            if (c == ' ')
                c = '-';
        writeFile(table / (name + ".savedata"), bytes);
    };
    for (const BrokenStream& stream : brokenStreams())
        write(stream.name, stream.saveFile);
    for (const std::size_t length : kShortRecordLengths)
        write("record cut to " + std::to_string(length), zlibStream(recordBytes({}).substr(0, length)));
    write("all zeros", zlibStream(recordBytes({})));
    write("all ones", zlibStream(std::string(recordSize(), '\xFF')));
    write("bytes after the record", zlibStream(recordBytes({}) + "more"));
    writeFile(folder / "unpacks-past-the-page.savedata", zlibStreamOfZeros(std::size_t{1} << 30));
    return 0;
}
