// The cost of a call into the TIFF binding from Java, against a native that does nothing.
//
// The program starts a JVM through the invocation API with the zel-api jar and the benchmark's
// Java loops on its class path, opens a small TIFF file through ZelTiffFileJAPI.Create and times
// Java loops of ZelTiffFileJAPI.GetRows(handle) and of an empty native of the same descriptor
// ((J)I, registered here). Each benchmark iteration is one loop of kCallsPerLoop calls; the
// "per_call" counter is the time of one call. For scale, the direct C++ call of
// CZelTiffFile::GetRows on the same file is timed too.
//
// usage: bench_java_jni_call --class-path=<jars> --library-path=<dir> [benchmark flags]
#include <benchmark/benchmark.h>
#include <jni.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <zel/tiff/CZelTiffFile.h>

namespace {

constexpr int kCallsPerLoop = 10000;
constexpr int kRows = 64;
constexpr int kCols = 48;

JavaVM* g_vm = nullptr;
jclass g_loops = nullptr;  // global reference to zel.bench.JniCallLoops
jlong g_handle = 0;        // the binding's handle of the sample file
std::string g_samplePath;

jint JNICALL EmptyNative(JNIEnv*, jclass, jlong) {
    return 0;
}

JNIEnv* Env() {
    JNIEnv* env = nullptr;
    if (g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10) != JNI_OK) {
        g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    }
    return env;
}

void Check(JNIEnv* env, bool ok, const char* what) {
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        ok = false;
    }
    if (!ok) {
        throw std::runtime_error(std::string("benchmark set-up failed: ") + what);
    }
}

void RunLoop(benchmark::State& state, const char* method) {
    JNIEnv* env = Env();
    jmethodID loop = env->GetStaticMethodID(g_loops, method, "(JI)I");
    Check(env, loop != nullptr, method);
    for (int warm = 0; warm < 200; ++warm) {  // let the JIT compile the loop first
        env->CallStaticIntMethod(g_loops, loop, g_handle, kCallsPerLoop);
    }
    for (auto _ : state) {
        jint sum = env->CallStaticIntMethod(g_loops, loop, g_handle, kCallsPerLoop);
        benchmark::DoNotOptimize(sum);
    }
    Check(env, true, method);
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerLoop,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_JavaEmptyNative(benchmark::State& state) {
    RunLoop(state, "loopEmpty");
}
void BM_JavaGetRows(benchmark::State& state) {
    RunLoop(state, "loopGetRows");
}

void BM_CxxGetRows(benchmark::State& state) {
    zel::tiff::CZelTiffFile file(g_samplePath.c_str(), zel::tiff::CZelTiffFile::READMODE);
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerLoop; ++i) {
            benchmark::DoNotOptimize(file.GetRows());
        }
    }
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerLoop,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_JavaEmptyNative);
BENCHMARK(BM_JavaGetRows);
BENCHMARK(BM_CxxGetRows);

void WriteSample() {
    std::vector<unsigned short> frame(kRows * kCols, 1234);
    zel::tiff::CZelTiffFile file(g_samplePath.c_str(), zel::tiff::CZelTiffFile::WRITEMODE);
    file.Write(frame.data(), kRows, kCols, zel::tiff::CZelTiffFile::BPP16);
}

void StartJvm(const std::string& classPath, const std::string& libraryPath) {
    std::string cp = "-Djava.class.path=" + classPath;
    std::string lp = "-Djava.library.path=" + libraryPath;
    JavaVMOption options[2];
    options[0].optionString = cp.data();
    options[1].optionString = lp.data();
    JavaVMInitArgs args;
    args.version = JNI_VERSION_10;
    args.nOptions = 2;
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
        throw std::runtime_error("JNI_CreateJavaVM failed");
    }
    jclass loops = env->FindClass("zel/bench/JniCallLoops");
    Check(env, loops != nullptr, "zel.bench.JniCallLoops");
    g_loops = static_cast<jclass>(env->NewGlobalRef(loops));
    JNINativeMethod empty = {const_cast<char*>("Empty"), const_cast<char*>("(J)I"),
                             reinterpret_cast<void*>(&EmptyNative)};
    Check(env, env->RegisterNatives(g_loops, &empty, 1) == 0, "RegisterNatives");

    jclass tiff = env->FindClass("zel/api/tiff/ZelTiffFileJAPI");
    Check(env, tiff != nullptr, "zel.api.tiff.ZelTiffFileJAPI");
    jmethodID create = env->GetStaticMethodID(tiff, "Create", "(Ljava/lang/String;I)J");
    Check(env, create != nullptr, "ZelTiffFileJAPI.Create");
    jstring path = env->NewStringUTF(g_samplePath.c_str());
    Check(env, path != nullptr, "sample path");
    g_handle = env->CallStaticLongMethod(tiff, create, path, zel::tiff::CZelTiffFile::READMODE);
    Check(env, g_handle != 0, "ZelTiffFileJAPI.Create of the sample file");
}

std::string TakeFlag(int& argc, char** argv, const char* name) {
    const size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, length) == 0) {
            std::string value = argv[i] + length;
            for (int j = i; j + 1 < argc; ++j) {
                argv[j] = argv[j + 1];
            }
            --argc;
            return value;
        }
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string classPath = TakeFlag(argc, argv, "--class-path=");
    const std::string libraryPath = TakeFlag(argc, argv, "--library-path=");
    if (classPath.empty() || libraryPath.empty()) {
        std::fprintf(stderr, "usage: %s --class-path=<jars> --library-path=<dir> [benchmark flags]\n",
                     argv[0]);
        return 2;
    }
    char sampleDir[] = "/tmp/zel-bench-jni-XXXXXX";
    if (mkdtemp(sampleDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_samplePath = std::string(sampleDir) + "/sample.tif";
    int status = 0;
    try {
        WriteSample();
        StartJvm(classPath, libraryPath);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::remove(g_samplePath.c_str());
    rmdir(sampleDir);
    return status;  // the JVM is left to the process exit (DestroyJavaVM waits for its threads)
}
