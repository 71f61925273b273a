// CZelDisplay against the real DS9: Launch until the first Show succeeds against the time DS9 itself
// takes until xpaaccess first answers yes; Show of a 4096 x 4096 frame against running xpaset by
// hand with the same bytes on a pipe to its standard input, and Clear against a bare "xpaset -p" run.
// Started without an X display and XPA name server of its own, the program runs itself again
// under ds9_env.sh, which provides them and stops them afterwards.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <zel/display/CZelDisplay.h>

extern char** environ;

namespace {

const int kRows = 4096, kCols = 4096;
zel::display::CZelDisplay* g_viewer = nullptr;

const std::vector<unsigned short>& Frame() {
    static const std::vector<unsigned short> frame = [] {
        std::vector<unsigned short> f(static_cast<std::size_t>(kRows) * kCols);
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = static_cast<unsigned short>(i * 2654435761u >> 16);
        return f;
    }();
    return frame;
}

std::string Arch() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1 ? "littleendian" : "bigendian";
}

// Runs argv (looked up in PATH), writing input to its standard input through a pipe when given,
// and waits for it. Returns its exit status.
int RunByHand(std::vector<std::string> args, const void* input = nullptr, std::size_t size = 0) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (input != nullptr) {
        if (pipe2(fds, O_CLOEXEC) != 0)
            std::abort();
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (input != nullptr) {
        close(fds[0]);
        const char* p = static_cast<const char*>(input);
        while (rc == 0 && size > 0) {
            const ssize_t n = write(fds[1], p, size);
            if (n <= 0)
                break;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        close(fds[1]);
    }
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

void BM_Show4096(benchmark::State& state) {
    for (auto _ : state)
        g_viewer->Show(const_cast<unsigned short*>(Frame().data()), kRows, kCols);
    state.SetBytesProcessed(state.iterations() * kRows * kCols * 2);
}

void BM_Show4096_XpasetByHand(benchmark::State& state) {
    const std::string size = "[xdim=" + std::to_string(kCols) + ",ydim=" + std::to_string(kRows) +
                             ",zdim=1,bitpix=-16,arch=" + Arch() + "]";
    for (auto _ : state)
        RunByHand({"xpaset", "ds9", "array", size}, Frame().data(), Frame().size() * 2);
    state.SetBytesProcessed(state.iterations() * kRows * kCols * 2);
}

void BM_Clear(benchmark::State& state) {
    for (auto _ : state)
        g_viewer->Clear(0);
}

void BM_Clear_XpasetByHand(benchmark::State& state) {
    for (auto _ : state)
        RunByHand({"xpaset", "-p", "ds9", "frame", "clear", "all"});
}

// The library and the hand run taking turns, so that both see the same load: reports the mean
// time of each and their ratio (library / hand).
template <typename Library, typename Hand>
void Paired(benchmark::State& state, Library library, Hand hand) {
    double libSeconds = 0, handSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        library();
        auto t1 = std::chrono::steady_clock::now();
        hand();
        auto t2 = std::chrono::steady_clock::now();
        libSeconds += std::chrono::duration<double>(t1 - t0).count();
        handSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["library_ms"] = 1000 * libSeconds / n;
    state.counters["hand_ms"] = 1000 * handSeconds / n;
    state.counters["ratio"] = libSeconds / handSeconds;
}

void BM_Show4096_Paired(benchmark::State& state) {
    const std::string size = "[xdim=" + std::to_string(kCols) + ",ydim=" + std::to_string(kRows) +
                             ",zdim=1,bitpix=-16,arch=" + Arch() + "]";
    Paired(
        state, [] { g_viewer->Show(const_cast<unsigned short*>(Frame().data()), kRows, kCols); },
        [&] {
            RunByHand({"xpaset", "ds9", "array", size}, Frame().data(), Frame().size() * 2);
        });
}

void BM_Clear_Paired(benchmark::State& state) {
    Paired(
        state, [] { g_viewer->Clear(0); },
        [] {
            RunByHand({"xpaset", "-p", "ds9", "frame", "clear", "all"});
        });
}

bool ViewerAnswers() {
    FILE* p = popen("xpaaccess ds9 2>/dev/null", "r");
    if (p == nullptr)
        return false;
    char buf[16] = "";
    const bool yes = std::fgets(buf, sizeof buf, p) != nullptr && std::strncmp(buf, "yes", 3) == 0;
    pclose(p);
    return yes;
}

double SecondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Ends the running viewer, if any, and waits until the access point is gone.
void EndViewer() {
    if (!ViewerAnswers())
        return;
    try {
        g_viewer->Terminate();
    } catch (const std::exception&) {
    }
    for (int i = 0; i < 300 && ViewerAnswers(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// From Launch to the first Show that succeeds, beside the time the same viewer takes until
// xpaaccess first answers yes, asked back to back from a second thread from the same start.
// ratio = launch_to_show / ds9_answer; the goal is at most 1.1.
void BM_LaunchToFirstShow(benchmark::State& state) {
    std::vector<unsigned short> small(256 * 256, 1000);
    double launchSeconds = 0, answerSeconds = 0, returnSeconds = 0;
    for (auto _ : state) {
        EndViewer();
        std::atomic<bool> stop(false);
        std::atomic<double> answered(-1);
        const auto start = std::chrono::steady_clock::now();
        std::thread prober([&] {
            while (!stop && SecondsBetween(start, std::chrono::steady_clock::now()) < 60) {
                if (ViewerAnswers()) {
                    answered = SecondsBetween(start, std::chrono::steady_clock::now());
                    return;
                }
            }
        });
        bool shown = false;
        try {
            g_viewer->Launch(0);
            returnSeconds += SecondsBetween(start, std::chrono::steady_clock::now());
            for (int i = 0; i < 100 && !shown; ++i) {
                try {
                    g_viewer->Show(small.data(), 256, 256);
                    shown = true;
                } catch (const std::exception&) {
                }
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        const double took = SecondsBetween(start, std::chrono::steady_clock::now());
        prober.join();
        stop = true;
        if (!shown || answered < 0) {
            state.SkipWithError("the viewer never showed the frame or never answered");
            break;
        }
        state.SetIterationTime(took);
        launchSeconds += took;
        answerSeconds += answered;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["launch_to_show_ms"] = 1000 * launchSeconds / n;
    state.counters["ds9_answer_ms"] = 1000 * answerSeconds / n;
    state.counters["launch_ms"] = 1000 * returnSeconds / n;
    state.counters["ratio"] = answerSeconds > 0 ? launchSeconds / answerSeconds : 0;
    // the next benchmarks need a settled viewer
    g_viewer->Show(const_cast<unsigned short*>(Frame().data()), kRows, kCols);
    for (int i = 0; i < 20; ++i)
        g_viewer->Clear(0);
}

BENCHMARK(BM_LaunchToFirstShow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(BM_Show4096_Paired)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);
BENCHMARK(BM_Clear_Paired)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);
BENCHMARK(BM_Show4096)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Show4096_XpasetByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Clear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Clear_XpasetByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("XPA_TMPDIR") == nullptr) {
        // Not yet inside a private display and name server: run again under ds9_env.sh.
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return 1;
        self[n] = '\0';
        std::vector<char*> args = {const_cast<char*>(ZEL_DS9_ENV), const_cast<char*>("run"), self};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(ZEL_DS9_ENV, args.data());
        std::perror("bench_display: cannot run ds9_env.sh");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    zel::display::CZelDisplay viewer;
    g_viewer = &viewer;
    viewer.Launch(0);
    for (int i = 0; i < 300 && !ViewerAnswers(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!ViewerAnswers()) {
        std::fprintf(stderr, "bench_display: DS9 did not answer\n");
        return 1;
    }
    // The viewer finishes setting itself up after it first answers: let it settle before timing.
    viewer.Show(const_cast<unsigned short*>(Frame().data()), kRows, kCols);
    for (int i = 0; i < 20; ++i)
        viewer.Clear(0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    viewer.Terminate();
    return 0;
}
