// Write and Read of CZelTiffFile beside their limits, measured in the same iteration:
//  - Write: one write() of the file's bytes to a new file;
//  - Read: one read() of the file's bytes into a warm buffer.
// The counter "ratio" is the class's time over the limit's; "ms" and "limit_ms" are the times per
// call. Opening, closing and removing files are outside the measured time for both. Each case runs
// for at least two seconds, so the figures are those of a program that keeps reading and writing
// frames; the first Read of a process may be slower while the system hands out fresh memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <zel/tiff/CZelTiffFile.h>

using zel::tiff::CZelTiffFile;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::string Dir() {
    const char* d = std::getenv("ZEL_BENCH_DIR");
    return d && *d ? d : ".";
}

std::string PathOf(const char* name) {
    return Dir() + "/zel-bench-" + std::to_string(getpid()) + "-" + name;
}

// A synthetic camera frame: a noisy sky background with a few bright stars, up to 65535.
const std::vector<unsigned short>& Frame(int n) {
    static std::map<int, std::vector<unsigned short>> frames;
    std::vector<unsigned short>& f = frames[n];
    if (f.empty()) {
        f.resize(static_cast<std::size_t>(n) * n);
        std::mt19937 rng(12345);
        std::normal_distribution<double> noise(1200.0, 40.0);
        for (auto& v : f)
            v = static_cast<unsigned short>(noise(rng));
        for (int s = 0; s < 50; ++s) {
            const int cy = static_cast<int>(rng() % n), cx = static_cast<int>(rng() % n);
            for (int y = std::max(0, cy - 3); y < std::min(n, cy + 4); ++y)
                for (int x = std::max(0, cx - 3); x < std::min(n, cx + 4); ++x)
                    f[std::size_t(y) * n + x] = 65535;
        }
    }
    return f;
}

std::vector<char> Slurp(const std::string& path) {
    std::vector<char> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return bytes;
    std::fseek(in, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::ftell(in)));
    std::fseek(in, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
        bytes.clear();
    std::fclose(in);
    return bytes;
}

void WriteOurs(const std::string& path, int n, int bits) {
    std::vector<unsigned short> frame = Frame(n);
    CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
    f.Write(frame.data(), n, n, bits);
}

void Report(benchmark::State& state, double ours, double limit, std::size_t bytes) {
    const double it = static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / limit;
    state.counters["ms"] = 1e3 * ours / it;
    state.counters["limit_ms"] = 1e3 * limit / it;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_Write(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
    const std::string ours = PathOf("write.tif"), base = PathOf("write.bin");
    std::vector<unsigned short> frame = Frame(n);
    WriteOurs(ours, n, bits);
    const std::vector<char> bytes = Slurp(ours);  // the limit writes the very same bytes
    double tOurs = 0, tLimit = 0;
    for (auto _ : state) {
        unlink(base.c_str());
        unlink(ours.c_str());
        const int fd = open(base.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto t0 = Clock::now();
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        const auto t1 = Clock::now();
        close(fd);
        if (written != static_cast<ssize_t>(bytes.size()))
            state.SkipWithError("write() failed");

        CZelTiffFile f(ours.c_str(), CZelTiffFile::WRITEMODE);
        const auto t2 = Clock::now();
        f.Write(frame.data(), n, n, bits);
        const auto t3 = Clock::now();
        tLimit += Seconds(t0, t1);
        tOurs += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t2, t3));
    }
    Report(state, tOurs, tLimit, bytes.size());
    unlink(base.c_str());
    unlink(ours.c_str());
}

void BM_Read(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
    const std::string ours = PathOf("read.tif");
    WriteOurs(ours, n, bits);
    std::vector<char> warm = Slurp(ours);  // touched, so warm
    double tOurs = 0, tLimit = 0;
    for (auto _ : state) {
        const int fd = open(ours.c_str(), O_RDONLY);
        const auto t0 = Clock::now();
        const ssize_t got = read(fd, warm.data(), warm.size());
        const auto t1 = Clock::now();
        close(fd);
        if (got != static_cast<ssize_t>(warm.size()))
            state.SkipWithError("read() failed");

        CZelTiffFile f(ours.c_str(), CZelTiffFile::READMODE);
        const auto t2 = Clock::now();
        void* pixels = f.Read();
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(pixels);
        tLimit += Seconds(t0, t1);
        tOurs += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t2, t3));
    }
    Report(state, tOurs, tLimit, warm.size());
    unlink(ours.c_str());
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1024, 4096, 10560})
        for (int bits : {16, 8})
            b->Args({n, bits});
    b->ArgNames({"n", "bits"})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

}  // namespace

BENCHMARK(BM_Write)->Apply(Sizes);
BENCHMARK(BM_Read)->Apply(Sizes);

BENCHMARK_MAIN();
