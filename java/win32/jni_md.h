/* The machine-dependent JNI types and calling convention of 32-bit Windows on x86, for building
 * the JNI libraries with MinGW-w64 where no Windows JDK is installed. jni.h itself is the same on
 * every platform and comes from the host's JDK; it includes this file for what differs.
 *
 * A 32-bit Windows JVM calls natives with __stdcall and looks them up by their plain Java_...
 * names, so the libraries are linked with --kill-at to drop the @<bytes> suffix of that
 * convention. */
#ifndef ZEL_JAVA_WIN32_JNI_MD_H
#define ZEL_JAVA_WIN32_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

/* jint is 32 bits and jlong 64 bits; long is 32 bits on Windows. */
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
