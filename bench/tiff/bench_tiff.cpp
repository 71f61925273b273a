// Write and Read of CZelTiffFile beside their limits, measured in the same iteration:
//  - Write: one write() of the file's bytes to a new file;
//  - Read: one read() of the file's bytes into a warm buffer.
// The counter "ratio" is the class's time over the limit's; "ms" and "limit_ms" are the times per
// call. BM_Write writes RGB (mono 0) or, with WriteMono, one grey sample per pixel (mono 1), each
// against one write() of its own file's bytes. For figures that hold on a shared machine, run
// the cases interleaved and repeated, and take the medians with their ranges (the min and max
// aggregates):
//   bench_tiff --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//              --benchmark_report_aggregates_only=true BM_ReadLayout reads files of other writers (tiles,
//              separate planes, compression) that
// libtiff decodes. Opening, closing and removing files are outside the measured time for both. Each case runs
// for at least two seconds, so the figures are those of a program that keeps reading and writing
// frames; the first Read of a process may be slower while the system hands out fresh memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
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

// The benchmark's files, removed by a signal that interrupts the run (Ctrl-C, kill), so that an
// interrupted run leaves no multi-gigabyte files behind. Runs that end normally remove their own.
// The table is filled before the handler is installed and never changes afterwards but by
// appending, so the handler reads only complete entries (unlink is async-signal-safe).
constexpr int kMaxFiles = 16;
char g_files[kMaxFiles][4096];
volatile sig_atomic_t g_fileCount = 0;

extern "C" void RemoveFilesAndRaise(int sig) {
    for (int i = 0; i < g_fileCount; ++i)
        unlink(g_files[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string PathOf(const char* name) {
    const std::string path = Dir() + "/zel-bench-" + std::to_string(getpid()) + "-" + name;
    for (int i = 0; i < g_fileCount; ++i)
        if (path == g_files[i])
            return path;
    if (g_fileCount < kMaxFiles && path.size() < sizeof g_files[0]) {
        std::memcpy(g_files[g_fileCount], path.c_str(), path.size() + 1);
        g_fileCount = g_fileCount + 1;
        if (g_fileCount == 1)
            for (int sig : {SIGINT, SIGTERM, SIGHUP})
                signal(sig, RemoveFilesAndRaise);
    }
    return path;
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

void WriteOurs(const std::string& path, int n, int bits, bool mono = false) {
    std::vector<unsigned short> frame = Frame(n);
    CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
    if (mono)
        f.WriteMono(frame.data(), n, n, bits);
    else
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
    const bool mono = state.range(2) != 0;
    const std::string ours = PathOf("write.tif"), base = PathOf("write.bin");
    std::vector<unsigned short> frame = Frame(n);
    WriteOurs(ours, n, bits, mono);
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
        if (mono)
            f.WriteMono(frame.data(), n, n, bits);
        else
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

// Read of the file at path beside one read() of its bytes into a warm buffer; removes the file.
void MeasureRead(benchmark::State& state, const std::string& ours) {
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

void BM_Read(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
    const std::string ours = PathOf("read.tif");
    WriteOurs(ours, n, bits);
    MeasureRead(state, ours);
}

// Files of other writers, written here with libtiff: layouts that Read hands to libtiff's
// decoders rather than reading the file's bytes itself.
struct Layout {
    const char* name;
    int compression;
    int planar;
    unsigned tile;  // 0: strips of 64 rows
};
const Layout kLayouts[] = {
    {"tiles 256", COMPRESSION_NONE, PLANARCONFIG_CONTIG, 256},
    {"separate planes", COMPRESSION_NONE, PLANARCONFIG_SEPARATE, 0},
    {"LZW strips", COMPRESSION_LZW, PLANARCONFIG_CONTIG, 0},
    {"Deflate tiles 256", COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_CONTIG, 256},
};

bool WriteLayout(const std::string& path, int n, int bits, const Layout& l) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    const std::vector<unsigned short>& frame = Frame(n);
    const bool sep = l.planar == PLANARCONFIG_SEPARATE;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(n));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(n));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    const int perPixel = sep ? 1 : 3, planes = sep ? 3 : 1, bytes = bits / 8;
    auto put = [&](std::vector<unsigned char>& buf, std::size_t i, unsigned short v) {
        if (bytes == 1)
            buf[i] = static_cast<unsigned char>(v >> 8);
        else
            std::memcpy(&buf[2 * i], &v, 2);
    };
    bool ok = true;
    if (l.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, l.tile);
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(t)), 0);
        for (int p = 0; p < planes; ++p)
            for (unsigned y = 0; y < unsigned(n); y += l.tile)
                for (unsigned x = 0; x < unsigned(n); x += l.tile) {
                    for (unsigned r = 0; r < l.tile && y + r < unsigned(n); ++r)
                        for (unsigned c = 0; c < l.tile && x + c < unsigned(n); ++c)
                            for (int s = 0; s < perPixel; ++s)
                                put(tile, (std::size_t{r} * l.tile + c) * perPixel + s,
                                    frame[std::size_t{y + r} * n + x + c]);
                    ok = ok && TIFFWriteTile(t, tile.data(), x, y, 0, static_cast<uint16_t>(p)) >= 0;
                }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64u);
        std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
        for (int p = 0; p < planes; ++p)
            for (unsigned r = 0; r < unsigned(n); ++r) {
                for (unsigned c = 0; c < unsigned(n); ++c)
                    for (int s = 0; s < perPixel; ++s)
                        put(line, std::size_t{c} * perPixel + s, frame[std::size_t{r} * n + c]);
                ok = ok && TIFFWriteScanline(t, line.data(), r, static_cast<uint16_t>(p)) >= 0;
            }
    }
    TIFFClose(t);
    return ok;
}

// Read of a file in one of the layouts above, beside one read() of its bytes.
void BM_ReadLayout(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
    const Layout& l = kLayouts[state.range(2)];
    state.SetLabel(l.name);
    const std::string ours = PathOf("layout.tif");
    if (!WriteLayout(ours, n, bits, l)) {
        state.SkipWithError("cannot write the fixture");
        return;
    }
    MeasureRead(state, ours);
}

void Layouts(benchmark::internal::Benchmark* b) {
    for (int n : {1024, 4096})
        for (int bits : {16, 8})
            for (int l = 0; l < static_cast<int>(sizeof(kLayouts) / sizeof(kLayouts[0])); ++l)
                b->Args({n, bits, l});
    b->ArgNames({"n", "bits", "layout"})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

// The range of repeated runs beside their median and mean.
void Ranges(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min",
                         [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max",
                         [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1024, 4096, 10560})
        for (int bits : {16, 8})
            b->Args({n, bits});
    b->ArgNames({"n", "bits"})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
    Ranges(b);
}

void WriteSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1024, 4096, 10560})
        for (int bits : {16, 8})
            for (int mono : {0, 1})
                b->Args({n, bits, mono});
    b->ArgNames({"n", "bits", "mono"})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
    Ranges(b);
}

}  // namespace

BENCHMARK(BM_Write)->Apply(WriteSizes);
BENCHMARK(BM_Read)->Apply(Sizes);
BENCHMARK(BM_ReadLayout)->Apply(Layouts);

BENCHMARK_MAIN();
