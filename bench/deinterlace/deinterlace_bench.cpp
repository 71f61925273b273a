// RunAlg for each algorithm beside a plain memcpy of the same frame, at 4096 x 4096 (32 MiB, about
// the size of a server's last-level cache) and 10560 x 10560 (223 MB, far beyond it). Each
// iteration times one memcpy of the frame into another buffer and one RunAlg of the frame, in
// turn, so that the two see the same state of a shared machine; the counter "ratio" is RunAlg's
// time over memcpy's, "ms" and "memcpy_ms" the times per call. The summary at the end gives the
// ratios per size (medians when the run is repeated with --benchmark_repetitions). For ratios
// steady across processes, bench/deinterlace/interleaved_runs.py runs several processes in turn
// and gives the medians of their ratios with the ranges.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <zel/deinterlace/CZelDeinterlace.h>

namespace {

using zel::deinterlace::CZelDeinterlace;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::vector<unsigned short> Frame(int n) {
    std::vector<unsigned short> frame(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned short>(i * 40503u);
    return frame;
}

// The frame is reordered in place again and again: every pass does the full work (a reordering
// is not its own inverse, and RunAlg does not look at the pixels).
void BM_RunAlg(benchmark::State& state, int alg, int arg) {
    const int n = static_cast<int>(state.range(0));
    std::vector<unsigned short> frame = Frame(n);
    std::vector<unsigned short> copy(frame.size(), 1);  // memcpy's destination, its pages made
    const size_t bytes = frame.size() * sizeof(unsigned short);
    CZelDeinterlace deinterlacer;
    if (alg == CZelDeinterlace::DEINTERLACE_CUSTOM && !deinterlacer.FindCustomLibrary(ZEL_CUSTOM_EXAMPLE)) {
        state.SkipWithError("the example custom library does not load");
        return;
    }
    deinterlacer.RunAlg(frame.data(), n, n, alg, arg);  // the scratch buffer is made once
    double ours = 0, limit = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        std::memcpy(copy.data(), frame.data(), bytes);
        benchmark::ClobberMemory();
        const Clock::time_point t1 = Clock::now();
        deinterlacer.RunAlg(frame.data(), n, n, alg, arg);
        benchmark::ClobberMemory();
        const Clock::time_point t2 = Clock::now();
        limit += Seconds(t0, t1);
        ours += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    benchmark::DoNotOptimize(copy.data());
    const double it = static_cast<double>(state.iterations());
    state.counters["ratio"] = limit > 0 ? ours / limit : 0;
    state.counters["ms"] = 1e3 * ours / it;
    state.counters["memcpy_ms"] = 1e3 * limit / it;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(4096)->Arg(10560)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK_CAPTURE(BM_RunAlg, parallel, 1, -1)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RunAlg, serial, 2, -1)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RunAlg, ccd_quad, 3, -1)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RunAlg, ir_quad, 4, -1)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RunAlg, cds_ir_quad, 5, -1)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RunAlg, hawaii_rg_4, 6, 4)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RunAlg, hawaii_rg_32, 6, 32)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RunAlg, hawaii_rg_64, 6, 64)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RunAlg, sta1600, 7, -1)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RunAlg, custom_example, 8, 1)->Apply(Sizes);

// After the usual table, each case's ratio to memcpy, per size: the median when the benchmarks
// are repeated (--benchmark_repetitions), else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto ratio = run.counters.find("ratio");
            if (run.error_occurred || ratio == run.counters.end())
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.str()] = ratio->second.value;
            else if (run.run_type == Run::RT_Iteration)
                singles_[run.run_name.str()] = ratio->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::map<std::string, double>& ratios = medians_.empty() ? singles_ : medians_;
        // "BM_RunAlg/<name>/<size>/manual_time" -> size, name
        std::map<std::string, std::map<std::string, double>> bySize;
        for (const auto& r : ratios) {
            const std::string& full = r.first;
            const size_t a = full.find('/'), b = full.find('/', a + 1), c = full.find('/', b + 1);
            if (a == std::string::npos || b == std::string::npos)
                continue;
            bySize[full.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1)]
                  [full.substr(a + 1, b - a - 1)] = r.second;
        }
        for (const auto& size : bySize) {
            std::printf("\nRunAlg time over memcpy of the frame, %s x %s (%s; goal: at most 2.00):\n",
                        size.first.c_str(), size.first.c_str(), medians_.empty() ? "single runs" : "medians");
            for (const auto& t : size.second)
                std::printf("  %-16s %5.2f\n", t.first.c_str(), t.second);
        }
    }

  private:
    std::map<std::string, double> medians_, singles_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
