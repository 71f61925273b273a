// JNI library for zel.api.deinterlace.ZelDeinterlaceJAPI: one process-wide CZelDeinterlace, made
// on first use (under a lock, so that two threads starting at once make one), kept until the
// library unloads; custom-library state therefore carries over from call to call.
#include <jni.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "ZelJavaException.h"
#include "ZelJniSupport.h"
#include <zel/deinterlace/CZelDeinterlace.h>
#include "zel_api_deinterlace_ZelDeinterlaceJAPI.h"

using zel::deinterlace::CZelDeinterlace;
using zel::jni::JavaUtfChars;
using zel::jni::ThrowJavaException;
using zel::jni::ThrowJavaUnknownException;

namespace {

std::mutex g_instanceMutex;
std::unique_ptr<CZelDeinterlace> g_pDeinterlace;  // destroyed when the library is unloaded

CZelDeinterlace& SharedInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_pDeinterlace) {
        g_pDeinterlace = std::make_unique<CZelDeinterlace>();
    }
    if (!g_pDeinterlace) {
        throw std::runtime_error("Failed to create CZelDeinterlace instance!");
    }
    return *g_pDeinterlace;
}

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

// Common to the three overloads: pImage is the buffer address with the overload's byte offset
// already added.
void RunAlg(CZelDeinterlace& deinterlace, void* pImage, jint rows, jint cols, jint alg, jint arg) {
    if (pImage == nullptr) {
        throw std::runtime_error("Image data buffer is NULL!");
    }
    deinterlace.RunAlg(pImage, rows, cols, alg, arg);
}

void RunAlg3(jlong buffer, jint a, jint b, jint c) {
    CZelDeinterlace& deinterlace = SharedInstance();  // made before the buffer test
    RunAlg(deinterlace, zel::jni::ToPointer(buffer), a, b, c, -1);
}

void RunAlg4(jlong buffer, jint a, jint b, jint c, jint d) {
    CZelDeinterlace& deinterlace = SharedInstance();
    RunAlg(deinterlace, zel::jni::AddByteOffset(buffer, c), a, b, d, -1);
}

void RunAlg5(jlong buffer, jint a, jint b, jint c, jint d, jint e) {
    CZelDeinterlace& deinterlace = SharedInstance();
    RunAlg(deinterlace, zel::jni::AddByteOffset(buffer, c), a, b, d, e);
}

// Fills result with the names of the custom algorithms of the library at pszPath, or leaves it
// null when no library is found there or it has no algorithms. On a failure, result holds the
// array as far as it was built.
void GetCustomAlgorithms(JNIEnv* env, const char* pszPath, jobjectArray& result) {
    if (pszPath == nullptr) {
        throw std::runtime_error("Failed to allocate memory for library path name!");
    }
    CZelDeinterlace& deinterlace = SharedInstance();
    if (!deinterlace.FindCustomLibrary(std::string(pszPath))) {
        return;
    }
    const int count = deinterlace.GetCustomCount();
    if (count <= 0) {
        return;
    }

    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr || env->ExceptionOccurred() != nullptr) {
        throw std::runtime_error("Failed to find java.lang.String class!");
    }
    jmethodID constructor = env->GetMethodID(stringClass, "<init>", "()V");
    if (constructor == nullptr || env->ExceptionOccurred() != nullptr) {
        throw std::runtime_error("Failed to find java.lang.String class constructor!");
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
        jstring name = env->NewStringUTF(sName.c_str());
        if (name == nullptr || env->ExceptionOccurred() != nullptr) {
            throw std::runtime_error("Failed to create a Java string for custom algorithm " +
                                     std::to_string(i) + "!");
        }
        env->SetObjectArrayElement(result, i, name);
    }
}

}  // namespace

JNIEXPORT void JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_GetAPIConstants(JNIEnv* env, jclass cls) {
    try {
        GetAPIConstants(env, cls);
    } catch (const std::exception& e) {
        ThrowJavaException(env, "GetAPIConstants", e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "GetAPIConstants");
    }
}

JNIEXPORT void JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_RunAlg__JIII(JNIEnv* env, jclass,
                                                                                jlong buffer, jint a, jint b,
                                                                                jint c) {
    try {
        RunAlg3(buffer, a, b, c);
    } catch (const std::exception& e) {
        ThrowJavaException(env, "RunAlg", e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "RunAlg");
    }
}

JNIEXPORT void JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_RunAlg__JIIII(JNIEnv* env, jclass,
                                                                                 jlong buffer, jint a, jint b,
                                                                                 jint c, jint d) {
    try {
        RunAlg4(buffer, a, b, c, d);
    } catch (const std::exception& e) {
        ThrowJavaException(env, "RunAlg", e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "RunAlg");
    }
}

JNIEXPORT void JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_RunAlg__JIIIII(JNIEnv* env, jclass,
                                                                                  jlong buffer, jint a,
                                                                                  jint b, jint c, jint d,
                                                                                  jint e) {
    try {
        RunAlg5(buffer, a, b, c, d, e);
    } catch (const std::exception& ex) {
        ThrowJavaException(env, "RunAlg", ex.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "RunAlg");
    }
}

JNIEXPORT jobjectArray JNICALL Java_zel_api_deinterlace_ZelDeinterlaceJAPI_GetCustomAlgorithms(JNIEnv* env,
                                                                                               jclass,
                                                                                               jstring path) {
    JavaUtfChars chars(env, path);
    jobjectArray result = nullptr;
    try {
        GetCustomAlgorithms(env, chars.Get(), result);
    } catch (const std::exception& e) {
        ThrowJavaException(env, "GetCustomAlgorithms", e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "GetCustomAlgorithms");
    }
    return result;
}
