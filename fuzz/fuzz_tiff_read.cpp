// libFuzzer target: arbitrary bytes as a TIFF file, opened and read twice through CZelTiffFile.
// Every result must be either a complete buffer of rows x cols pixels or an exception.
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <zel/tiff/CZelTiffFile.h>

namespace {

int g_fd = -1;
std::string g_path;

// Reads every pixel, so that a buffer shorter than the image shows as an overflow.
unsigned Sum(const void* p, int rows, int cols) {
    const auto* u = static_cast<const unsigned short*>(p);
    unsigned sum = 0;
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    for (std::size_t i = 0; i < n; ++i)
        sum += u[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libtiff's diagnostics for broken files would bury the fuzzer's own output.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    // The input lives in an anonymous memory file that the class opens by its /proc name.
    g_fd = memfd_create("fuzz_tiff_read", 0);
    if (g_fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    try {
        zel::tiff::CZelTiffFile file(g_path.c_str(), zel::tiff::CZelTiffFile::READMODE);
        const int rows = file.GetRows(), cols = file.GetCols();
        void* first = nullptr;
        try {
            first = file.Read();
            volatile unsigned sink = Sum(first, rows, cols);
            (void)sink;
        } catch (const std::exception&) {
        }
        try {
            void* second = file.Read();
            volatile unsigned sink = Sum(second, rows, cols);
            (void)sink;
        } catch (const std::exception&) {
            // A failed Read leaves the previous buffer valid.
            if (first) {
                volatile unsigned sink = Sum(first, rows, cols);
                (void)sink;
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
