/**
 * The Java API of the Zel camera SDK: the binding classes in the packages {@link zel.api.tiff},
 * {@link zel.api.display} and {@link zel.api.deinterlace}, and {@link zel.api.NativeLoader}, which
 * loads their native libraries.
 *
 * <h2>Where the native libraries come from</h2>
 *
 * <p>Each binding class is backed by a JNI library ({@code ZelTiffFileJAPI},
 * {@code ZelDisplayJAPI}, {@code ZelDeinterlaceJAPI}) that links against an SDK library
 * ({@code CZelTiffFile}, {@code CZelDisplay}, {@code CZelDeinterlace}). The class loads it when it
 * is first used, from the first of these places that has it:
 *
 * <ol>
 *   <li>the folder named by the system property {@code zel.api.library.path}
 *       ({@link zel.api.NativeLoader#LIBRARY_PATH_PROPERTY}), for instance
 *       {@code -Dzel.api.library.path=/opt/zel/lib} for an SDK installed under {@code /opt/zel};
 *   <li>{@code zel-api.jar} itself, which carries the libraries of Linux on x86-64 and of 32-bit
 *       and 64-bit Windows ({@code linux-x86_64}, {@code windows-x86}, {@code windows-x86_64};
 *       the resource {@code zel/api/natives/platforms.list} names those a given jar holds): they
 *       are copied once per process into a new folder {@code zel-api-*} under
 *       {@code java.io.tmpdir} that only the user may read, and removed when the VM exits (on
 *       Windows, where a loaded DLL cannot be deleted, the folder stays behind);
 *   <li>{@code java.library.path}, through {@link java.lang.System#loadLibrary}.
 * </ol>
 *
 * <p>From a folder or the jar, the libraries the JNI library links against are loaded first from
 * the same place (libtiff, the SDK library, and on Windows the MinGW runtime DLLs), so the
 * system's own search never mixes in other copies. When no place works, the class's
 * initialisation throws an {@link java.lang.UnsatisfiedLinkError} that lists every place tried
 * and why it failed. The Linux libraries need the system's C and C++ runtime
 * ({@code libstdc++.so.6}) and the libraries libtiff itself uses (installed with the system's
 * {@code libtiff6} package).
 *
 * <p>The libraries are bound to the class loader of the jar, as the VM binds every JNI library:
 * load the SDK's classes through one class loader per process.
 */
package zel.api;
