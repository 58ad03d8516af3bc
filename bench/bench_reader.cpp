// What reading and checking one results file costs: the collector's reader over generated
// files of every survey (Windows-1251, CR LF, every page answered), and over the same files
// as LF and UTF-8 copies, which are read through their canonical form.
#include "collect/SurveyInfo.h"
#include "platform/Cp1251.h"
#include "results/ResultsReader.h"
#include "support/ResultsGenerator.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

std::vector<QByteArray> files(int form)
{
    testgen::ResultsGenerator generator(20101);
    std::vector<QByteArray> out;
    for (int i = 0; i < 2000; ++i) {
        QByteArray bytes = generator.next().bytes;
        if (form == 1)
            bytes.replace("\r\n", "\n");
        else if (form == 2)
            bytes = cp1251::decode(bytes).toUtf8();
        out.push_back(std::move(bytes));
    }
    return out;
}

void read(benchmark::State &state, int form)
{
    const std::vector<QByteArray> all = files(form);
    const results::ShapeLookup shapes = collect::shapeLookup();
    std::size_t i = 0;
    qint64 bad = 0;
    for (auto _ : state) {
        // Not const: Google Benchmark 1.8 deprecates DoNotOptimize of a const object.
        results::ReadOutcome r = results::readResults(all[i], shapes);
        bad += !r.ok;
        benchmark::DoNotOptimize(r);
        i = (i + 1) % all.size();
    }
    state.counters["bad"] = double(bad);
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadOwnForm(benchmark::State &state)
{
    read(state, 0);
}
void BM_ReadLfCopy(benchmark::State &state)
{
    read(state, 1);
}
void BM_ReadUtf8Copy(benchmark::State &state)
{
    read(state, 2);
}

} // namespace

BENCHMARK(BM_ReadOwnForm);
BENCHMARK(BM_ReadLfCopy);
BENCHMARK(BM_ReadUtf8Copy);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    collect::surveys(); // built once, before the timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
