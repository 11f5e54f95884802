// Speed of the two stages that do the work: inflating the save file, and
// walking the record into report lines.

#include <benchmark/benchmark.h>

#include <string>

#include "bytes_of.h"
#include "input/inflate.h"
#include "lines_in_memory.h"
#include "record/report.h"
#include "record/save_image.h"
#include "save_builder.h"
#include "scratch_dir.h"

namespace {

void inflateStream(benchmark::State& state, const std::string& stream)
{
    const Bytes compressed = bytesOf(stream);
    std::size_t produced = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop drives the timing
        Bytes inflated = uncompress(compressed, 0, 15);
        produced = inflated.size();
        benchmark::DoNotOptimize(inflated.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(produced));
}

void BM_InflateExample(benchmark::State& state)
{
    inflateStream(state, readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata"));
}
BENCHMARK(BM_InflateExample);

// Content many times the first attempt's room: the doubling restarts show.
void BM_InflateZeros(benchmark::State& state)
{
    inflateStream(state, zlibStreamOfZeros(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_InflateZeros)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_ReportLines(benchmark::State& state)
{
    const std::string record = recordBytes({});
    LinesInMemory report;
    report.text.reserve(1024);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop drives the timing
        installSaveImage(bytesOf(record));
        report.text.clear();
        writeRecordLines(report);
        benchmark::DoNotOptimize(report.text.data());
    }
}
BENCHMARK(BM_ReportLines);

} // namespace

BENCHMARK_MAIN();
