// JNI library for zel.api.deinterlace.ZelDeinterlaceJAPI: one process-wide CZelDeinterlace, made
// on first use (two threads starting at once make one) and kept until the library unloads;
// custom-library state therefore carries over from call to call. Loading a custom library waits
// for the calls in progress on the instance, and they for it.
#include <jni.h>

#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

#include <zel/deinterlace/CZelDeinterlace.h>
#include "ZelJavaException.h"
#include "ZelJavaString.h"
#include "ZelJniSupport.h"
#include "ZelSharedInstance.h"
#include "zel_api_deinterlace_ZelDeinterlaceJAPI.h"

using zel::deinterlace::CZelDeinterlace;
using zel::jni::CallFrame;

namespace {

const char kNullBuffer[] = "Image data buffer is NULL!";

zel::common::SharedInstance<CZelDeinterlace> g_deinterlace;  // destroyed when the library is unloaded

void GetAPIConstants(JNIEnv* env, jclass cls) {
    static const zel::jni::IntConstant kConstants[] = {
        {"DEINTERLACE_NONE", CZelDeinterlace::DEINTERLACE_NONE},
        {"DEINTERLACE_PARALLEL", CZelDeinterlace::DEINTERLACE_PARALLEL},
        {"DEINTERLACE_SERIAL", CZelDeinterlace::DEINTERLACE_SERIAL},
        {"DEINTERLACE_CCD_QUAD", CZelDeinterlace::DEINTERLACE_CCD_QUAD},
        {"DEINTERLACE_IR_QUAD", CZelDeinterlace::DEINTERLACE_IR_QUAD},
        {"DEINTERLACE_CDS_IR_QUAD", CZelDeinterlace::DEINTERLACE_CDS_IR_QUAD},
        {"DEINTERLACE_HAWAII_RG", CZelDeinterlace::DEINTERLACE_HAWAII_RG},
        {"DEINTERLACE_STA1600", CZelDeinterlace::DEINTERLACE_STA1600},
        {"DEINTERLACE_CUSTOM", CZelDeinterlace::DEINTERLACE_CUSTOM},
    };
    zel::jni::SetStaticIntFields(env, cls, kConstants);
}

// Common to the three overloads. pImage is the buffer with the overload's byte offset already
// added; it is tested for null once the instance is made. algorithm and argument are the last two
// ints of CZelDeinterlace::RunAlg (the shorter overloads pass -1 as the argument).
void RunAlg(void* pImage, jint rows, jint cols, jint algorithm, jint argument) {
    g_deinterlace.Shared([&](CZelDeinterlace& deinterlace) {
        if (pImage == nullptr) {
            throw std::runtime_error(kNullBuffer);
        }
        deinterlace.RunAlg(pImage, rows, cols, algorithm, argument);
    });
}

// Fills result with the names of the custom algorithms of the library at path, or leaves it
// null when no library is found there or it has no algorithms. On a failure, result holds the
// array as far as it was built.
void GetCustomAlgorithms(JNIEnv* env, jstring path, jobjectArray& result) {
    // The path as the system names files (UTF-16 on Windows); a null path, or one that no file
    // name can hold (NUL, a lone surrogate half), is refused before the instance is made.
    const std::filesystem::path libraryPath =
        zel::jni::ToPath(env, path, "Failed to allocate memory for library path name!");
    // Loading a library changes what RunAlg calls in progress may be using: it runs alone.
    g_deinterlace.Exclusive([&](CZelDeinterlace& deinterlace) {
        if (!deinterlace.FindCustomLibrary(libraryPath)) {
            return;
        }
        const int count = deinterlace.GetCustomCount();
        if (count <= 0) {
            return;
        }

        // The class, the empty string, the array and one string per name stay referenced until the
        // native returns: room for all of them is reserved first (the VM guarantees only 16).
        if (count > std::numeric_limits<jint>::max() - 3 || env->EnsureLocalCapacity(count + 3) != 0) {
            throw std::runtime_error("Failed to create new string object array!");
        }
        // The array's element class; every VM has it, so a failure can only be memory (the VM's
        // error is pending then, and ours replaces it).
        jclass stringClass = env->FindClass("java/lang/String");
        if (stringClass == nullptr) {
            throw std::runtime_error("Failed to create new string object array!");
        }
        jstring empty = env->NewStringUTF("");
        if (empty == nullptr || env->ExceptionOccurred() != nullptr) {
            throw std::runtime_error("Failed to create new string object array!");
        }
        result = env->NewObjectArray(count, stringClass, empty);
        if (result == nullptr || env->ExceptionOccurred() != nullptr) {
            throw std::runtime_error("Failed to create new string object array!");
        }

        int id = 0;
        std::string sName;
        for (int i = 0; i < count; ++i) {
            deinterlace.GetCustomInfo(i, id, sName);
            jstring name = env->NewStringUTF(zel::jni::ToModifiedUtf8(sName.c_str()).c_str());
            if (name == nullptr || env->ExceptionOccurred() != nullptr) {
                throw std::runtime_error("Failed to create a Java string for custom algorithm " +
                                         std::to_string(i) + "!");
            }
            env->SetObjectArrayElement(result, i, name);
        }
    });
}

}  // namespace

JNIEXPORT void JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_GetAPIConstants(JNIEnv* env, jclass cls) {
    CallFrame(env, "GetAPIConstants", [&] { GetAPIConstants(env, cls); });
}

JNIEXPORT void JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_RunAlg__JIII(JNIEnv* env, jclass,
                                                                                jlong buffer, jint rows,
                                                                                jint cols, jint algorithm) {
    CallFrame(env, "RunAlg", [&] { RunAlg(zel::jni::ToPointer(buffer), rows, cols, algorithm, -1); });
}

JNIEXPORT void JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_RunAlg__JIIII(JNIEnv* env, jclass,
                                                                                 jlong buffer, jint rows,
                                                                                 jint cols, jint byteOffset,
                                                                                 jint algorithm) {
    CallFrame(env, "RunAlg",
              [&] { RunAlg(zel::jni::AddByteOffset(buffer, byteOffset), rows, cols, algorithm, -1); });
}

JNIEXPORT void JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_RunAlg__JIIIII(
    JNIEnv* env, jclass, jlong buffer, jint rows, jint cols, jint byteOffset, jint algorithm, jint argument) {
    CallFrame(env, "RunAlg",
              [&] { RunAlg(zel::jni::AddByteOffset(buffer, byteOffset), rows, cols, algorithm, argument); });
}

JNIEXPORT void JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_RunAlgBuffer(JNIEnv* env, jclass,
                                                                                jobject buffer, jint rows,
                                                                                jint cols, jint algorithm,
                                                                                jint argument) {
    CallFrame(env, "RunAlg", [&] {
        const zel::jni::DirectFrame frame(env, buffer, kNullBuffer, true);
        RunAlg(frame.Pixels(rows, cols), rows, cols, algorithm, argument);
    });
}

JNIEXPORT jobjectArray JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_GetCustomAlgorithms(JNIEnv* env,
                                                                                               jclass,
                                                                                               jstring path) {
    jobjectArray result = nullptr;
    CallFrame(env, "GetCustomAlgorithms", [&] { GetCustomAlgorithms(env, path, result); });
    return result;
}
