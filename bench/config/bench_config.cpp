// Cost of the configuration round trip: building both blocks (every save, every write to
// the modem, every language switch), applying them, and reading a file's contents.
#include <benchmark/benchmark.h>

#include "configurator/config/configfile.h"
#include "configurator/config/paramset.h"

namespace
{

using namespace kmx::config;

// Fills every modbus and analyzer row and adds direction rows until the table holds
// kDirectionRowsMax, so each benchmark below works on the largest blocks the model allows.
ParamSet fullModel()
{
    ParamSet p;
    for (int r = 1; r <= kModbusRows; ++r)
        p.modbus().setRow(r, {"1", std::to_string(r), "3", "2", "float", "8"});
    for (int r = 1; r <= kAnalyzerRows; ++r)
        p.analyzer().setRow(r, {"1", "", "1", "2", "3"});
    while (p.directions().count() < kDirectionRowsMax)
        p.directions().addRow({1, 2, 0x11, 0});
    p.set("UPSTR", "0,10,20,30,40,50,60,70,73");
    return p;
}

void BM_BuildBothBlocks(benchmark::State& state)
{
    // The model is built once, outside the timed loop, so only ReadConfigFromObjects is measured;
    // the lambda it gets returns 0 on every call.
    const ParamSet p = fullModel();
    ConfigImage image;
    for (auto _ : state)
        benchmark::DoNotOptimize(image.ReadConfigFromObjects(p, [] { return 0u; }));
}
BENCHMARK(BM_BuildBothBlocks);

void BM_ApplyBothBlocks(benchmark::State& state)
{
    ConfigImage image;
    // Both blocks are built once before timing, and every iteration applies them into the same
    // ParamSet, overwriting what the previous one wrote.
    image.ReadConfigFromObjects(fullModel(), [] { return 0u; });
    ParamSet p;
    for (auto _ : state) {
        image.WriteConfigToObjects(p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_ApplyBothBlocks);

void BM_OpenFromContents(benchmark::State& state)
{
    ConfigImage image;
    image.ReadConfigFromObjects(fullModel(), [] { return 0u; });
    // The file bytes are encoded once from the main and modbus blocks, so only OpenFromContents is
    // timed; "x.fcg" is the file name it is given.
    const kmx::Bytes file = encodeConfigFile(image.main, image.modbus);
    ParamSet p;
    ConfigPath path;
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenFromContents(file, "x.fcg", image, p, path));
}
BENCHMARK(BM_OpenFromContents);

} // namespace

BENCHMARK_MAIN();
