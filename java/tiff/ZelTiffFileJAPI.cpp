// JNI library for zel.api.tiff.ZelTiffFileJAPI: TIFF files held open under handles.
//
// A handle is the address of its CZelTiffFile object, the key of the process-wide handle table.
// Once closed, the same value may be issued again for a later file whose object gets that address.
// The table is guarded by a lock, so that files can be opened, used and closed from several Java
// threads. Calls on one file object are serialised by the object's own lock; no call waits for
// that lock while it holds the table's, so a long Read of one file never holds up other handles.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include <zel/tiff/CZelTiffFile.h>
#include "ZelJavaException.h"
#include "ZelJavaString.h"
#include "ZelJniSupport.h"
#include "zel_api_tiff_ZelTiffFileJAPI.h"

using zel::jni::CallFrame;
using zel::jni::DirectFrame;
using zel::jni::ToPointer;
using zel::tiff::CZelTiffFile;

namespace {

const char kInvalidHandle[] = "Invalid TIFF file handle";
const char kBadFilename[] = "Failed to convert filename parameter!";
const char kNullBuffer[] = "Image buffer is NULL!";

class HandleTable {
  public:
    // Destroying the table at library unload closes every file still open.
    ~HandleTable() = default;

    std::intptr_t Add(std::shared_ptr<CZelTiffFile> pFile) {
        const std::intptr_t key = reinterpret_cast<std::intptr_t>(pFile.get());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files[key] = std::move(pFile);
        return key;
    }

    // The file under the handle, or null when it has none. A lookup never adds an entry. The
    // returned share keeps the object alive through the caller's call even if another thread
    // closes the handle meanwhile.
    std::shared_ptr<CZelTiffFile> Find(jlong handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_files.find(static_cast<std::intptr_t>(handle));
        return it == m_files.end() ? nullptr : it->second;
    }

    // Calls fn on the file under the handle while holding the table's lock, so that no share of it
    // has to be taken; for the quick queries only (no file I/O, no wait under the lock). Throws
    // "Invalid TIFF file handle" when the handle has no entry.
    template <typename Fn>
    auto WithFile(jlong handle, Fn fn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_files.find(static_cast<std::intptr_t>(handle));
        if (it == m_files.end()) {
            throw std::runtime_error(kInvalidHandle);
        }
        return fn(*it->second);
    }

    // Takes the entry out of the table and hands its ownership to the caller (null if none).
    std::shared_ptr<CZelTiffFile> Remove(jlong handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_files.find(static_cast<std::intptr_t>(handle));
        if (it == m_files.end()) {
            return nullptr;
        }
        std::shared_ptr<CZelTiffFile> pFile = std::move(it->second);
        m_files.erase(it);
        return pFile;
    }

  private:
    std::mutex m_mutex;
    std::map<std::intptr_t, std::shared_ptr<CZelTiffFile>> m_files;
};

HandleTable g_handles;

std::shared_ptr<CZelTiffFile> FindFile(jlong handle) {
    std::shared_ptr<CZelTiffFile> pFile = handle == 0 ? nullptr : g_handles.Find(handle);
    if (!pFile) {
        throw std::runtime_error(kInvalidHandle);
    }
    return pFile;
}

// GetRows, GetCols or GetBpp of the file under the handle, run under the table's lock so that no
// share of the file has to be taken. That is safe only because the queries take no lock of their
// own: they never wait for a Read or Write of the file in progress on another thread.
jint Query(jlong handle, int (CZelTiffFile::*query)() const) {
    if (handle == 0) {
        throw std::runtime_error(kInvalidHandle);
    }
    return g_handles.WithFile(handle, [query](CZelTiffFile& file) { return (file.*query)(); });
}

void GetAPIConstants(JNIEnv* env, jclass cls) {
    static const zel::jni::IntConstant kConstants[] = {
        {"READMODE", CZelTiffFile::READMODE},
        {"WRITEMODE", CZelTiffFile::WRITEMODE},
        {"BPP8", CZelTiffFile::BPP8},
        {"BPP16", CZelTiffFile::BPP16},
    };
    zel::jni::SetStaticIntFields(env, cls, kConstants);
}

// The file name in the system's form, from the Java string's UTF-16 characters; a null name or one
// that no file name can hold (NUL, a lone surrogate half) is refused.
std::filesystem::path Filename(JNIEnv* env, jstring filename) {
    return zel::jni::ToPath(env, filename, kBadFilename);
}

jlong Create(const std::filesystem::path& filename, jint mode) {
    return static_cast<jlong>(g_handles.Add(std::make_shared<CZelTiffFile>(filename, mode)));
}

// The image as RGB (Write) or as one grey sample per pixel (WriteMono).
enum class Layout { Rgb, Mono };

void WriteTo(CZelTiffFile& file, Layout layout, void* pImage, jint rows, jint cols, jint bpp) {
    if (layout == Layout::Mono) {
        file.WriteMono(static_cast<const unsigned short*>(pImage), rows, cols, bpp);
    } else {
        file.Write(static_cast<const unsigned short*>(pImage), rows, cols, bpp);
    }
}

void WriteFile(const std::filesystem::path& filename, void* pImage, jint rows, jint cols, jint bpp,
               Layout layout = Layout::Rgb) {
    if (pImage == nullptr) {
        throw std::runtime_error(kNullBuffer);
    }
    // Never enters the table; leaving this scope, normally or by a throw, closes the file.
    auto pFile = std::make_shared<CZelTiffFile>(filename, CZelTiffFile::WRITEMODE);
    WriteTo(*pFile, layout, pImage, rows, cols, bpp);
}

void Close(jlong handle) {
    if (handle == 0) {
        throw std::runtime_error(kInvalidHandle);
    }
    // The object is destroyed (file closed, pixel buffer freed) outside the table's lock.
    g_handles.Remove(handle).reset();
}

void Write(jlong handle, void* pImage, jint rows, jint cols, jint bpp, Layout layout = Layout::Rgb) {
    if (pImage == nullptr) {
        throw std::runtime_error(kNullBuffer);  // tested before the handle
    }
    WriteTo(*FindFile(handle), layout, pImage, rows, cols, bpp);
}

// The description as its UTF-8 bytes; CZelTiffFile refuses what is not ASCII, NUL included.
void SetDescription(JNIEnv* env, jlong handle, jstring description) {
    std::string sText;
    if (description != nullptr && !zel::jni::ToUtf8(env, description, sText, true)) {
        throw std::runtime_error("Failed to convert description parameter!");
    }
    FindFile(handle)->SetDescription(sText);
}

// A text tag of the file as a Java string; bytes of other writers that are not UTF-8 become
// U+FFFD.
jstring TextOf(JNIEnv* env, jlong handle, std::string (CZelTiffFile::*get)() const) {
    const std::string sText = ((*FindFile(handle)).*get)();
    jstring result = env->NewStringUTF(zel::jni::ToModifiedUtf8(sText.c_str()).c_str());
    if (result == nullptr) {
        throw std::bad_alloc();
    }
    return result;
}

jlong Read(jlong handle) {
    return zel::jni::ToJavaAddress(FindFile(handle)->Read());  // Read throws on every failure
}

// Read into the caller's buffer: the pixels are read by a copy of the file object, whose result
// buffer is its own, so other threads' Reads of the handle can neither free nor replace them
// before they are copied, and the handle's own Read address stays as it was.
void ReadInto(JNIEnv* env, jlong handle, jobject buffer) {
    const DirectFrame frame(env, buffer, kNullBuffer, true);
    CZelTiffFile file(*FindFile(handle));
    frame.Pixels(file.GetRows(), file.GetCols());  // a buffer too small is refused before reading
    // The size of the pixels read comes with them: the header may describe a later Write by now.
    int rows = 0, cols = 0;
    const void* pPixels = file.Read(&rows, &cols);
    std::memcpy(frame.Pixels(rows, cols), pPixels,
                2 * static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
}

}  // namespace

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_GetAPIConstants(JNIEnv* env, jclass cls) {
    CallFrame(env, "GetAPIConstants", [&] { GetAPIConstants(env, cls); });
}

JNIEXPORT jlong JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_Create(JNIEnv* env, jclass, jstring filename,
                                                                 jint mode) {
    return CallFrame(env, "Create", jlong{0}, [&] { return Create(Filename(env, filename), mode); });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_WriteFile(JNIEnv* env, jclass, jstring filename,
                                                                   jlong buffer, jint rows, jint cols,
                                                                   jint bpp) {
    CallFrame(env, "WriteFile",
              [&] { WriteFile(Filename(env, filename), ToPointer(buffer), rows, cols, bpp); });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_WriteFileBuffer(JNIEnv* env, jclass,
                                                                         jstring filename, jobject buffer,
                                                                         jint rows, jint cols, jint bpp) {
    CallFrame(env, "WriteFile", [&] {
        const std::filesystem::path name = Filename(env, filename);  // the name is tested first
        WriteFile(name, DirectFrame(env, buffer, kNullBuffer, false).Pixels(rows, cols), rows, cols, bpp);
    });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_Close(JNIEnv* env, jclass, jlong handle) {
    CallFrame(env, "Close", [&] { Close(handle); });
}

JNIEXPORT jint JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_GetRows(JNIEnv* env, jclass, jlong handle) {
    return CallFrame(env, "GetRows", jint{0}, [&] { return Query(handle, &CZelTiffFile::GetRows); });
}

JNIEXPORT jint JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_GetCols(JNIEnv* env, jclass, jlong handle) {
    return CallFrame(env, "GetCols", jint{0}, [&] { return Query(handle, &CZelTiffFile::GetCols); });
}

JNIEXPORT jint JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_GetBpp(JNIEnv* env, jclass, jlong handle) {
    return CallFrame(env, "GetBpp", jint{0}, [&] { return Query(handle, &CZelTiffFile::GetBpp); });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_Write(JNIEnv* env, jclass, jlong handle,
                                                               jlong buffer, jint rows, jint cols, jint bpp) {
    CallFrame(env, "Write", [&] { Write(handle, ToPointer(buffer), rows, cols, bpp); });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_WriteBuffer(JNIEnv* env, jclass, jlong handle,
                                                                     jobject buffer, jint rows, jint cols,
                                                                     jint bpp) {
    CallFrame(env, "Write", [&] {
        Write(handle, DirectFrame(env, buffer, kNullBuffer, false).Pixels(rows, cols), rows, cols, bpp);
    });
}

JNIEXPORT jlong JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_Read(JNIEnv* env, jclass, jlong handle) {
    return CallFrame(env, "Read", jlong{0}, [&] { return Read(handle); });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_ReadBuffer(JNIEnv* env, jclass, jlong handle,
                                                                    jobject buffer) {
    CallFrame(env, "Read", [&] { ReadInto(env, handle, buffer); });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_WriteFileMono(JNIEnv* env, jclass, jstring filename,
                                                                       jlong buffer, jint rows, jint cols,
                                                                       jint bpp) {
    CallFrame(env, "WriteFileMono",
              [&] { WriteFile(Filename(env, filename), ToPointer(buffer), rows, cols, bpp, Layout::Mono); });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_WriteFileMonoBuffer(JNIEnv* env, jclass,
                                                                             jstring filename, jobject buffer,
                                                                             jint rows, jint cols, jint bpp) {
    CallFrame(env, "WriteFileMono", [&] {
        const std::filesystem::path name = Filename(env, filename);  // the name is tested first
        WriteFile(name, DirectFrame(env, buffer, kNullBuffer, false).Pixels(rows, cols), rows, cols, bpp,
                  Layout::Mono);
    });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_WriteMono(JNIEnv* env, jclass, jlong handle,
                                                                   jlong buffer, jint rows, jint cols,
                                                                   jint bpp) {
    CallFrame(env, "WriteMono", [&] { Write(handle, ToPointer(buffer), rows, cols, bpp, Layout::Mono); });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_WriteMonoBuffer(JNIEnv* env, jclass, jlong handle,
                                                                         jobject buffer, jint rows, jint cols,
                                                                         jint bpp) {
    CallFrame(env, "WriteMono", [&] {
        Write(handle, DirectFrame(env, buffer, kNullBuffer, false).Pixels(rows, cols), rows, cols, bpp,
              Layout::Mono);
    });
}

JNIEXPORT void JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_SetDescription(JNIEnv* env, jclass, jlong handle,
                                                                        jstring description) {
    CallFrame(env, "SetDescription", [&] { SetDescription(env, handle, description); });
}

JNIEXPORT jstring JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_GetDescription(JNIEnv* env, jclass,
                                                                           jlong handle) {
    return CallFrame(env, "GetDescription", static_cast<jstring>(nullptr),
                     [&] { return TextOf(env, handle, &CZelTiffFile::GetDescription); });
}

JNIEXPORT jstring JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_GetSoftware(JNIEnv* env, jclass, jlong handle) {
    return CallFrame(env, "GetSoftware", static_cast<jstring>(nullptr),
                     [&] { return TextOf(env, handle, &CZelTiffFile::GetSoftware); });
}

JNIEXPORT jstring JNICALL Java_zel_api_tiff_ZelTiffFileJAPI_GetDateTime(JNIEnv* env, jclass, jlong handle) {
    return CallFrame(env, "GetDateTime", static_cast<jstring>(nullptr),
                     [&] { return TextOf(env, handle, &CZelTiffFile::GetDateTime); });
}
