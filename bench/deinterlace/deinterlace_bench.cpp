// RunAlg of a 4096 x 4096 frame for each algorithm against a plain memcpy of the same frame
// (goal: each within 3 x the memcpy). The summary at the end gives the ratios. On a shared
// machine, memory bandwidth drifts from second to second; for steady ratios run
//   deinterlace_bench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
//                     --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true
// which interleaves the runs and compares medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <zel/deinterlace/CZelDeinterlace.h>

namespace {

using zel::deinterlace::CZelDeinterlace;
constexpr int kRows = 4096;
constexpr int kCols = 4096;

std::vector<unsigned short> Frame() {
    std::vector<unsigned short> frame(static_cast<size_t>(kRows) * kCols);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned short>(i * 40503u);
    return frame;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kCols * 2);
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<unsigned short> src = Frame();
    std::vector<unsigned short> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(unsigned short));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// The frame is reordered in place again and again: every pass does the full work.
void BM_RunAlg(benchmark::State& state, int alg, int arg) {
    std::vector<unsigned short> frame = Frame();
    CZelDeinterlace deinterlacer;
    if (alg == CZelDeinterlace::DEINTERLACE_CUSTOM && !deinterlacer.FindCustomLibrary(ZEL_CUSTOM_EXAMPLE)) {
        state.SkipWithError("the example custom library does not load");
        return;
    }
    deinterlacer.RunAlg(frame.data(), kRows, kCols, alg, arg);  // the scratch buffer is made once
    for (auto _ : state) {
        deinterlacer.RunAlg(frame.data(), kRows, kCols, alg, arg);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, none, 0, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, parallel, 1, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, serial, 2, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, ccd_quad, 3, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, ir_quad, 4, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, cds_ir_quad, 5, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, hawaii_rg_4, 6, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, hawaii_rg_32, 6, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, hawaii_rg_64, 6, 64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, sta1600, 7, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunAlg, custom_example, 8, 1)->Unit(benchmark::kMillisecond);

// Prints each benchmark's time as a multiple of the memcpy's, after the usual table: the median
// when the benchmarks are repeated (--benchmark_repetitions), else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                singles_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::map<std::string, double>& times = medians_.empty() ? singles_ : medians_;
        const auto base = times.find("BM_Memcpy");
        if (base == times.end() || base->second <= 0)
            return;
        std::printf("\nTime relative to memcpy of the frame (%s; goal: at most 3.00):\n",
                    medians_.empty() ? "single runs" : "medians");
        for (const auto& t : times)
            std::printf("  %-28s %5.2f\n", t.first.c_str(), t.second / base->second);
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
