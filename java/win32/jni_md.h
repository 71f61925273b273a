/* The machine-dependent JNI types and calling convention of Windows (32-bit x86 and 64-bit
 * x86-64), for building the JNI libraries with MinGW-w64 where no Windows JDK is installed. jni.h
 * itself is the same on every platform and comes from the host's JDK; it includes this file for
 * what differs.
 *
 * A 32-bit Windows JVM calls natives with __stdcall and looks them up by their plain Java_...
 * names, so the 32-bit libraries are linked with --kill-at to drop the @<bytes> suffix of that
 * convention. x86-64 has one calling convention and no decoration: a 64-bit JVM looks up the
 * same plain names. */
#ifndef ZEL_JAVA_WIN32_JNI_MD_H
#define ZEL_JAVA_WIN32_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#if defined(_WIN64)
#define JNICALL
#else
#define JNICALL __stdcall
#endif

/* jint is 32 bits and jlong 64 bits; long is 32 bits on Windows, 64-bit Windows included. */
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
