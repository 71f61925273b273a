// CZelDeinterlace: table-driven reordering of multi-output readouts, and custom algorithm
// libraries. The readout models are described in CZelDeinterlace.h; each is one Geometry below.
#include <zel/deinterlace/CZelDeinterlace.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include <zel/deinterlace/ZelCustomAlgorithm.h>
#include "ZelDeinterleave.h"
#include "ZelDynamicLibrary.h"

namespace zel {
namespace deinterlace {

const int CZelDeinterlace::DEINTERLACE_NONE = 0;
const int CZelDeinterlace::DEINTERLACE_PARALLEL = 1;
const int CZelDeinterlace::DEINTERLACE_SERIAL = 2;
const int CZelDeinterlace::DEINTERLACE_CCD_QUAD = 3;
const int CZelDeinterlace::DEINTERLACE_IR_QUAD = 4;
const int CZelDeinterlace::DEINTERLACE_CDS_IR_QUAD = 5;
const int CZelDeinterlace::DEINTERLACE_HAWAII_RG = 6;
const int CZelDeinterlace::DEINTERLACE_STA1600 = 7;
const int CZelDeinterlace::DEINTERLACE_CUSTOM = 8;

namespace {

// One output of a detector: the tile of the read it covers and the corner it reads from.
struct Output {
    int tileRow;
    int tileCol;
    bool fromBottom;  // its first line is the tile's last row
    bool fromRight;   // each line starts at the tile's last column
};

// A readout model. Each read (reads of them, stacked from the top of the frame and sent one
// after the other) is cut into tileRows x tileCols equal tiles, one per output; the outputs'
// samples are interleaved one from each output in turn, in the order of the outputs. Every tile
// has exactly one output, and the outputs of one tile row all read from its top or all from its
// bottom (a tile row's image rows are written whole); RunAlg checks both before it starts.
struct Geometry {
    const char* name;
    int reads;
    int tileRows;
    int tileCols;
    std::vector<Output> outputs;
};

constexpr bool T = true;
constexpr bool F = false;

const Geometry kNone{"single-output", 1, 1, 1, {{0, 0, F, F}}};
const Geometry kParallel{"parallel", 1, 2, 1, {{0, 0, F, F}, {1, 0, T, F}}};
const Geometry kSerial{"serial", 1, 1, 2, {{0, 0, F, F}, {0, 1, F, T}}};
const Geometry kCcdQuad{"CCD quad", 1, 2, 2, {{0, 0, F, F}, {0, 1, F, T}, {1, 0, T, F}, {1, 1, T, T}}};
const Geometry kIrQuad{"IR quad", 1, 2, 2, {{0, 0, F, F}, {0, 1, F, F}, {1, 0, F, F}, {1, 1, F, F}}};
const Geometry kCdsIrQuad{"CDS IR quad", 2, 2, 2, kIrQuad.outputs};
const Geometry kSta1600{"STA1600",
                        1,
                        2,
                        8,
                        {{0, 0, F, F},
                         {0, 1, F, F},
                         {0, 2, F, F},
                         {0, 3, F, F},
                         {0, 4, F, F},
                         {0, 5, F, F},
                         {0, 6, F, F},
                         {0, 7, F, F},
                         {1, 0, T, F},
                         {1, 1, T, F},
                         {1, 2, T, F},
                         {1, 3, T, F},
                         {1, 4, T, F},
                         {1, 5, T, F},
                         {1, 6, T, F},
                         {1, 7, T, F}}};

// HAWAII-RG: channels vertical stripes side by side, even channels reading rightwards, odd ones
// leftwards.
Geometry HawaiiRg(int channels) {
    Geometry g{"HAWAII-RG", 1, 1, channels, {}};
    g.outputs.reserve(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        g.outputs.push_back({0, c, F, c % 2 == 1});
    return g;
}

// True when every line of the stream goes back to the image rows that it occupies, as when all
// outputs read one tile row from the top: then no row is overwritten before it is read.
bool LinesStayInPlace(const Geometry& g) {
    if (g.tileRows != 1)
        return false;
    for (const Output& out : g.outputs)
        if (out.fromBottom)
            return false;
    return true;
}

// Frames from this size on (beyond what the caches keep) are written with streaming stores where
// rows go to other places.
constexpr size_t kStreamingBytes = size_t(8) << 20;

// About this many bytes of stream are split between two slices of other work (see Reorder).
constexpr size_t kSegmentBytes = 4096;

// Row copies queued by one stream line and done a slice at a time while the next line is split,
// so that the reads of the one and the writes of the other overlap, as in a memcpy.
class RowWriter {
  public:
    // Room for `rows` copies is taken here, so that no allocation can fail once the frame is
    // being written.
    RowWriter(size_t rows, bool bStreaming) : m_streaming(bStreaming) { m_jobs.reserve(rows); }

    void Add(uint16_t* dst, const uint16_t* src, size_t bytes) {
        m_jobs.push_back(
            {reinterpret_cast<unsigned char*>(dst), reinterpret_cast<const unsigned char*>(src), bytes});
    }
    size_t Pending() const {
        size_t bytes = 0;
        for (size_t j = m_next; j < m_jobs.size(); ++j)
            bytes += m_jobs[j].left;
        return bytes;
    }
    // Copies at least `bytes` more bytes (up to a 64-byte boundary of the destination, which the
    // next slice then starts on), or all that is left.
    void Run(size_t bytes) {
        while (bytes > 0 && m_next < m_jobs.size()) {
            Job& job = m_jobs[m_next];
            size_t take = std::min(job.left, bytes);
            if (take < job.left)
                take =
                    std::min(job.left, take + (64 - reinterpret_cast<uintptr_t>(job.dst + take) % 64) % 64);
            detail::CopyRow(job.dst, job.src, take, m_streaming);
            job.dst += take;
            job.src += take;
            job.left -= take;
            bytes -= std::min(bytes, take);
            if (job.left == 0)
                ++m_next;
        }
    }
    void Finish() {
        Run(std::numeric_limits<size_t>::max());
        m_jobs.clear();
        m_next = 0;
    }

  private:
    struct Job {
        unsigned char* dst;
        const unsigned char* src;
        size_t left;
    };
    std::vector<Job> m_jobs;
    size_t m_next = 0;
    bool m_streaming;
};

// Rebuilds the image in data from the stream that it holds, for a consistent geometry that
// divides the frame, one read after the other (each read's stream and image occupy the same rows).
//
// Line k of a read's stream (one line of every output) fills the read's rows k * tileRows to
// (k + 1) * tileRows - 1. It is split into a buffer of one image row per tile row, whose rows
// then go to their places while line k + 1 is split into the other buffer. A row of the stream
// that is still to be read when its place is to be written is first saved to the same place in
// scratch, and read from there later; scratch (the frame's size) may be null when every line
// stays in place. Each pixel is thus read once and written once, and a saved row once more each.
void Reorder(const Geometry& g, uint16_t* data, size_t rows, size_t cols, uint16_t* scratch) {
    const size_t n = g.outputs.size();
    const size_t tileRows = static_cast<size_t>(g.tileRows);
    const size_t readRows = rows / static_cast<size_t>(g.reads);
    const size_t h = readRows / tileRows;
    const size_t w = cols / static_cast<size_t>(g.tileCols);
    const size_t rowBytes = cols * sizeof(uint16_t);
    const bool streaming = tileRows > 1 && rows * rowBytes >= kStreamingBytes;
    // Samples per output in one segment of the split: whole blocks of eight but the last.
    const size_t segment = std::max<size_t>(8, kSegmentBytes / sizeof(uint16_t) / n / 8 * 8);

    std::vector<uint16_t> line(tileRows * cols);  // a copy of a stream line
    std::vector<uint16_t> buffers[2] = {std::vector<uint16_t>(tileRows * cols),
                                        std::vector<uint16_t>(tileRows * cols)};  // image rows
    std::vector<size_t> offsets(n);  // of each output's part in a buffer
    std::vector<uint16_t*> lines(n);
    std::unique_ptr<bool[]> reversed(new bool[n]);
    std::vector<char> fromBottom(tileRows, 0);
    for (size_t o = 0; o < n; ++o) {
        const Output& out = g.outputs[o];
        offsets[o] = static_cast<size_t>(out.tileRow) * cols + static_cast<size_t>(out.tileCol) * w;
        reversed[o] = out.fromRight;
        fromBottom[static_cast<size_t>(out.tileRow)] = out.fromBottom;
    }
    std::vector<char> saved(readRows);
    RowWriter writer(tileRows, streaming);

    for (int read = 0; read < g.reads; ++read) {
        uint16_t* image = data + static_cast<size_t>(read) * readRows * cols;
        uint16_t* save = scratch != nullptr ? scratch + static_cast<size_t>(read) * readRows * cols : nullptr;
        std::fill(saved.begin(), saved.end(), 0);
        for (size_t k = 0; k < h; ++k) {
            const size_t first = k * tileRows;
            size_t savedRows = 0;
            for (size_t r = 0; r < tileRows; ++r)
                savedRows += saved[first + r] ? 1 : 0;
            const uint16_t* src = (savedRows == tileRows ? save : image) + first * cols;
            // A line partly saved is put together in one piece first.
            if (savedRows != 0 && savedRows != tileRows) {
                for (size_t r = 0; r < tileRows; ++r)
                    std::memcpy(line.data() + r * cols,
                                (saved[first + r] ? save : image) + (first + r) * cols, rowBytes);
                src = line.data();
            }

            // Split the line a segment at a time, with a share of the previous line's rows
            // written after each.
            uint16_t* buffer = buffers[k % 2].data();
            const size_t share = writer.Pending() / ((w + segment - 1) / segment) + 1;
            for (size_t t0 = 0; t0 < w; t0 += segment) {
                const size_t count = std::min(segment, w - t0);
                for (size_t o = 0; o < n; ++o)
                    lines[o] = buffer + offsets[o] + (reversed[o] ? w - t0 - count : t0);
                detail::Deinterleave(src + t0 * n, n, count, lines.data(), reversed.get());
                writer.Run(share);
            }
            writer.Finish();

            for (size_t r = 0; r < tileRows; ++r) {
                const size_t row = r * h + (fromBottom[r] ? h - 1 - k : k);
                if (row / tileRows > k && !saved[row]) {  // still to be read: keep it
                    detail::CopyRow(save + row * cols, image + row * cols, rowBytes, streaming);
                    saved[row] = 1;
                }
                writer.Add(image + row * cols, buffer + r * cols, rowBytes);
            }
        }
        writer.Finish();
    }
    if (streaming)
        detail::EndStreaming();
}

// The rules under Geometry.
bool IsConsistent(const Geometry& g) {
    if (g.reads < 1 || g.tileRows < 1 || g.tileCols < 1 ||
        g.outputs.size() != static_cast<size_t>(g.tileRows) * static_cast<size_t>(g.tileCols))
        return false;
    std::vector<int> used(g.outputs.size(), 0);
    std::vector<int> fromBottom(static_cast<size_t>(g.tileRows), -1);
    for (const Output& out : g.outputs) {
        if (out.tileRow < 0 || out.tileRow >= g.tileRows || out.tileCol < 0 || out.tileCol >= g.tileCols)
            return false;
        if (used[static_cast<size_t>(out.tileRow) * static_cast<size_t>(g.tileCols) +
                 static_cast<size_t>(out.tileCol)]++)
            return false;
        int& edge = fromBottom[static_cast<size_t>(out.tileRow)];
        if (edge >= 0 && edge != int(out.fromBottom))
            return false;
        edge = int(out.fromBottom);
    }
    return true;
}

bool IsIdentity(const Geometry& g) {
    return g.reads == 1 && g.outputs.size() == 1 && !g.outputs[0].fromBottom && !g.outputs[0].fromRight;
}

// Terminates a buffer that a custom library filled and returns its text.
std::string TextOf(std::vector<char>& buffer) {
    buffer.back() = '\0';
    return std::string(buffer.data());
}

// A custom library's reason for a failure, or a note that it gave none.
std::string ReasonOf(std::vector<char>& buffer, int status) {
    std::string reason = TextOf(buffer);
    return reason.empty() ? "no reason given (status " + std::to_string(status) + ")" : reason;
}

constexpr size_t kTextSize = 512;

}  // namespace

// A scratch buffer, and its link in the pool's list of free ones.
struct ScratchBlock {
    std::unique_ptr<uint16_t[]> pixels;
    size_t size = 0;  // in pixels
    std::unique_ptr<ScratchBlock> next;
};

// The scratch buffers of an object. Each RunAlg call takes one for itself, so that calls from
// several threads never share one, and gives it back when it ends: a camera's stream of frames
// costs no allocation after the first, and the object keeps one buffer per call that ran at once.
class ScratchPool {
  public:
    // A block of at least `pixels` pixels for the caller alone, or null when there is not enough
    // memory for it.
    std::unique_ptr<ScratchBlock> Take(size_t pixels) {
        std::unique_ptr<ScratchBlock> block = TakeFree(pixels);
        if (block && block->size >= pixels)
            return block;
        if (!block) {
            block.reset(new (std::nothrow) ScratchBlock);
            if (!block)
                return nullptr;
        }
        block->pixels.reset();  // the old one goes before the larger one is asked for
        block->size = 0;
        block->pixels.reset(new (std::nothrow) uint16_t[pixels]);
        if (!block->pixels) {
            Give(std::move(block));
            return nullptr;
        }
        block->size = pixels;
        return block;
    }

    void Give(std::unique_ptr<ScratchBlock> block) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        block->next = std::move(m_free);
        m_free = std::move(block);
    }

  private:
    // Out of the free list: the smallest block that holds `pixels`, else the largest one (to be
    // replaced by a larger one), else null.
    std::unique_ptr<ScratchBlock> TakeFree(size_t pixels) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::unique_ptr<ScratchBlock>* fitting = nullptr;
        std::unique_ptr<ScratchBlock>* largest = nullptr;
        for (std::unique_ptr<ScratchBlock>* link = &m_free; *link; link = &(*link)->next) {
            const size_t size = (*link)->size;
            if (size >= pixels && (fitting == nullptr || size < (*fitting)->size))
                fitting = link;
            if (largest == nullptr || size > (*largest)->size)
                largest = link;
        }
        std::unique_ptr<ScratchBlock>* chosen = fitting != nullptr ? fitting : largest;
        if (chosen == nullptr)
            return nullptr;
        std::unique_ptr<ScratchBlock> block = std::move(*chosen);
        *chosen = std::move(block->next);
        return block;
    }

    std::mutex m_mutex;
    std::unique_ptr<ScratchBlock> m_free;
};

// A block taken from the pool for one call, given back on every exit.
class ScratchLease {
  public:
    ScratchLease(ScratchPool& pool, size_t pixels) : m_pool(pool), m_block(pool.Take(pixels)) {}
    ~ScratchLease() {
        if (m_block)
            m_pool.Give(std::move(m_block));
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    uint16_t* Get() const { return m_block ? m_block->pixels.get() : nullptr; }

  private:
    ScratchPool& m_pool;
    std::unique_ptr<ScratchBlock> m_block;
};

namespace {

// The path in UTF-8, for messages.
std::string Utf8Of(const std::filesystem::path& path) {
    return path.u8string();
}

}  // namespace

struct CZelDeinterlace::Impl {
    ScratchPool scratch;

    void* library = nullptr;
    const ZelCustomLibrary* table = nullptr;
    std::string libraryPath;  // in UTF-8, for messages
    // Held around every entry into the custom library's run function: plugins are promised that
    // one object never runs them from two threads at once.
    std::mutex customRun;

    ~Impl() { Unload(); }

    void Unload() {
        table = nullptr;
        detail::CloseSharedLibrary(library);
        library = nullptr;
        libraryPath.clear();
    }

    // Defined here, inside the class, so that it stays out of the library's exports.
    bool Load(const std::filesystem::path& path) {
        const std::string kMethod = "FindCustomLibrary";
        Unload();
        // An empty name would make the loader hand back the running program itself.
        if (path.empty())
            return false;
        std::string reason;
        void* handle = detail::OpenSharedLibrary(path, reason);
        if (handle == nullptr) {
            std::error_code error;
            if (!std::filesystem::exists(path, error))  // nothing there: no library found
                return false;
            ThrowException(kMethod, Utf8Of(path) + " cannot be loaded: " + reason);
        }
        std::string refusal;
        auto entry =
            reinterpret_cast<ZelCustomGetLibraryFn>(detail::FindSharedSymbol(handle, ZEL_CUSTOM_ENTRY_POINT));
        const ZelCustomLibrary* found = entry != nullptr ? entry() : nullptr;
        if (entry == nullptr)
            refusal = "it does not export " + std::string(ZEL_CUSTOM_ENTRY_POINT);
        else if (found == nullptr)
            refusal = "it gives no algorithm table";
        else if (found->abi_version != ZEL_CUSTOM_ABI_VERSION)
            refusal = "its algorithm table has ABI version " + std::to_string(found->abi_version) + ", not " +
                      std::to_string(ZEL_CUSTOM_ABI_VERSION);
        else if (found->count < 0)
            refusal = "its algorithm table counts " + std::to_string(found->count) + " algorithms";
        else if (found->count > 0 && (found->info == nullptr || found->run == nullptr))
            refusal = "its algorithm table lacks the info or the run function";
        if (!refusal.empty()) {
            detail::CloseSharedLibrary(handle);
            ThrowException(kMethod,
                           Utf8Of(path) + " is not a usable custom algorithm library: " + refusal + "!");
        }
        library = handle;
        table = found;
        libraryPath = Utf8Of(path);
        return true;
    }
};

CZelDeinterlace::CZelDeinterlace() : m_pImpl(new Impl) {}

CZelDeinterlace::~CZelDeinterlace() {
    delete m_pImpl;
}

void CZelDeinterlace::ThrowException(const std::string& sMethod, const std::string& sMessage) {
    throw std::runtime_error("( CZelDeinterlace::" + (sMethod.empty() ? std::string("???") : sMethod) +
                             "() ): " + sMessage);
}

void CZelDeinterlace::RunAlg(void* pData, int dRows, int dCols, int dAlg, int dArg) {
    try {
        Run(pData, dRows, dCols, dAlg, dArg);
    } catch (const std::bad_alloc&) {  // the texts, the tables or the line buffers
        ThrowException("RunAlg", NotEnoughMemory(dRows, dCols));
    }
}

std::string CZelDeinterlace::NotEnoughMemory(int dRows, int dCols) {
    return "Not enough memory to reorder the image of " + std::to_string(dRows) + " x " +
           std::to_string(dCols) + " pixels!";
}

void CZelDeinterlace::Run(void* pData, int dRows, int dCols, int dAlg, int dArg) {
    const std::string kMethod = "RunAlg";
    if (pData == nullptr)
        ThrowException(kMethod, "Image data buffer is NULL!");
    const std::string size = std::to_string(dRows) + " x " + std::to_string(dCols);
    if (dRows < 1 || dCols < 1)
        ThrowException(kMethod, "Invalid image size " + size + "!");
    const size_t rows = static_cast<size_t>(dRows);
    const size_t cols = static_cast<size_t>(dCols);
    if (rows > std::numeric_limits<size_t>::max() / sizeof(uint16_t) / cols)
        ThrowException(kMethod, "Image size " + size + " is too large!");
    auto* data = static_cast<uint16_t*>(pData);

    Geometry hawaiiRg;
    const Geometry* g = nullptr;
    switch (dAlg) {
        case DEINTERLACE_NONE:
            g = &kNone;
            break;
        case DEINTERLACE_PARALLEL:
            g = &kParallel;
            break;
        case DEINTERLACE_SERIAL:
            g = &kSerial;
            break;
        case DEINTERLACE_CCD_QUAD:
            g = &kCcdQuad;
            break;
        case DEINTERLACE_IR_QUAD:
            g = &kIrQuad;
            break;
        case DEINTERLACE_CDS_IR_QUAD:
            g = &kCdsIrQuad;
            break;
        case DEINTERLACE_STA1600:
            g = &kSta1600;
            break;
        case DEINTERLACE_HAWAII_RG:
            if (dArg < 1 || dArg > dCols)
                ThrowException(kMethod, "Invalid HAWAII-RG channel count " + std::to_string(dArg) +
                                            " for an image of " + size + " (1 to " + std::to_string(dCols) +
                                            " channels)!");
            hawaiiRg = HawaiiRg(dArg);
            g = &hawaiiRg;
            break;
        case DEINTERLACE_CUSTOM: {
            const std::string which = "Custom algorithm " + std::to_string(dArg);
            if (m_pImpl->table == nullptr)
                ThrowException(kMethod, which + " requested, but no custom algorithm library is loaded!");
            std::vector<char> err(kTextSize, '\0');
            int status = 0;
            {
                std::lock_guard<std::mutex> lock(m_pImpl->customRun);
                status = m_pImpl->table->run(dArg, data, dRows, dCols, err.data(), err.size());
            }
            if (status != 0)
                ThrowException(kMethod, which + " of " + m_pImpl->libraryPath + " failed on an image of " +
                                            size + ": " + ReasonOf(err, status));
            return;
        }
        default:
            ThrowException(kMethod, "Unknown deinterlacing algorithm " + std::to_string(dAlg) + " (0 to " +
                                        std::to_string(DEINTERLACE_CUSTOM) + ")!");
    }

    const size_t rowMultiple = static_cast<size_t>(g->reads) * static_cast<size_t>(g->tileRows);
    const size_t colMultiple = static_cast<size_t>(g->tileCols);
    if (rows % rowMultiple != 0 || cols % colMultiple != 0)
        ThrowException(kMethod, "The " + std::string(g->name) + " readout cannot divide an image of " + size +
                                    ": rows must be a multiple of " + std::to_string(rowMultiple) +
                                    " and columns a multiple of " + std::to_string(colMultiple) + "!");
    if (!IsConsistent(*g))
        ThrowException(kMethod,
                       "The readout table of the " + std::string(g->name) + " readout is inconsistent!");
    if (IsIdentity(*g))
        return;

    if (LinesStayInPlace(*g)) {
        Reorder(*g, data, rows, cols, nullptr);  // its line buffers are taken before the frame is touched
        return;
    }
    ScratchLease scratch(m_pImpl->scratch, rows * cols);
    if (scratch.Get() == nullptr)
        ThrowException(kMethod, NotEnoughMemory(dRows, dCols));
    Reorder(*g, data, rows, cols, scratch.Get());
}

bool CZelDeinterlace::FindCustomLibrary(std::string sPath) {
    return m_pImpl->Load(detail::PathOfNarrow(sPath));
}

bool CZelDeinterlace::FindCustomLibrary(const char* pszPath) {
    return FindCustomLibrary(std::string(pszPath != nullptr ? pszPath : ""));
}

bool CZelDeinterlace::FindCustomLibrary(const std::filesystem::path& path) {
    return m_pImpl->Load(path);
}

int CZelDeinterlace::GetCustomCount() const {
    return m_pImpl->table != nullptr ? m_pImpl->table->count : 0;
}

void CZelDeinterlace::GetCustomInfo(int dIndex, int& dId, std::string& sName) const {
    const std::string kMethod = "GetCustomInfo";
    const ZelCustomLibrary* table = m_pImpl->table;
    if (table == nullptr)
        ThrowException(kMethod, "No custom algorithm library is loaded!");
    if (dIndex < 0 || dIndex >= table->count)
        ThrowException(kMethod, "Custom algorithm index " + std::to_string(dIndex) +
                                    " is out of range: " + m_pImpl->libraryPath + " has " +
                                    std::to_string(table->count) + " algorithms!");
    std::vector<char> name(kTextSize, '\0');
    std::vector<char> err(kTextSize, '\0');
    int id = 0;
    const int status = table->info(dIndex, &id, name.data(), name.size(), err.data(), err.size());
    if (status != 0)
        ThrowException(kMethod, "Custom algorithm index " + std::to_string(dIndex) + " of " +
                                    m_pImpl->libraryPath + " cannot be described: " + ReasonOf(err, status));
    dId = id;
    sName = TextOf(name);
}

}  // namespace deinterlace
}  // namespace zel
