package zel.api.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import zel.api.tiff.ZelTiffFileJAPI;

/** Loading and unloading the libraries, each in a JVM of its own (stopped by its pid whatever happens). */
class LoadingTest {
    @TempDir Path dir;

    /** Runs LoadProbe in a new JVM with -Xcheck:jni and returns its output (stdout and stderr). */
    private static String runProbe(String libraryPath, String... args) throws Exception {
        return runProbe(List.of("-Djava.library.path=" + libraryPath), args);
    }

    private static String runProbe(List<String> jvmArgs, String... args) throws Exception {
        return runProbe(jvmArgs, null, args);
    }

    /** With firstOnClassPath, when not null, before the test's own class path. */
    private static String runProbe(List<String> jvmArgs, Path firstOnClassPath, String... args)
        throws Exception {
        List<String> command = new ArrayList<>();
        command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-Xcheck:jni");
        command.addAll(jvmArgs);
        command.add("-cp");
        command.add((firstOnClassPath == null ? "" : firstOnClassPath + File.pathSeparator)
            + System.getProperty("java.class.path"));
        command.add(LoadProbe.class.getName());
        command.addAll(List.of(args));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        try {
            process.getOutputStream().close();
            assertTrue(process.waitFor(60, TimeUnit.SECONDS), "probe JVM did not finish");
            String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertEquals(0, process.exitValue(), output);
            assertFalse(output.contains("WARNING"), output);
            return output;
        } finally {
            if (process.isAlive()) {
                process.destroyForcibly(); // exactly the JVM this test started
                process.waitFor(10, TimeUnit.SECONDS);
            }
        }
    }

    // With the jar of the classes alone, each place the loader tries is named in the error.
    @ParameterizedTest(name = "{0}")
    @CsvSource(
        {"zel.api.tiff.ZelTiffFileJAPI, ZelTiffFileJAPI", "zel.api.display.ZelDisplayJAPI, ZelDisplayJAPI",
            "zel.api.deinterlace.ZelDeinterlaceJAPI, ZelDeinterlaceJAPI"})
    void
    missingLibrarySaysWhichAndWhere(String className, String library) throws Exception {
        Path named = dir.resolve("named");
        String output = runProbe(
            List.of("-Djava.library.path=" + dir, "-Dzel.api.library.path=" + named), "load", className)
                            .trim();
        assertTrue(output.startsWith("THROWN java.lang.UnsatisfiedLinkError: Cannot load the native library "
                       + library + " (lib" + library + ".so) for " + className + "; tried: "),
            output);
        assertTrue(output.contains("system property zel.api.library.path=" + named + ": no "
                       + named.resolve("lib" + library + ".so")),
            output);
        assertTrue(output.contains("the jar: it carries no native libraries"), output);
        assertTrue(output.contains("java.library.path=" + dir + ": "), output);
    }

    // A jar built without this platform's libraries says which platforms it does carry.
    @Test
    void aJarWithoutThisPlatformSaysWhatItCarries() throws Exception {
        Path jar = dir.resolve("other-platform.jar");
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar))) {
            out.putNextEntry(new JarEntry("zel/api/natives/platforms.list"));
            out.write("# one platform\nwindows-x86\n".getBytes(StandardCharsets.UTF_8));
            out.putNextEntry(new JarEntry("zel/api/natives/windows-x86/natives.list"));
            out.write(
                "ZelTiffFileJAPI: CZelTiffFile.dll ZelTiffFileJAPI.dll\n".getBytes(StandardCharsets.UTF_8));
        }
        String output =
            runProbe(List.of("-Djava.library.path=" + dir), jar, "load", "zel.api.tiff.ZelTiffFileJAPI")
                .trim();
        assertTrue(output.contains(
                       "; the jar: it carries the native libraries of windows-x86, not of linux-x86_64; "),
            output);
    }

    // The folder of the system property comes before java.library.path, which is then not needed.
    @Test
    void theNamedFolderIsEnough() throws Exception {
        Path library = Paths.get(System.getProperty("zel.test.tiffLibrary"));
        assertEquals("LOADED",
            runProbe(List.of("-Djava.library.path=" + dir, "-Dzel.api.library.path=" + library.getParent()),
                "load", "zel.api.tiff.ZelTiffFileJAPI")
                .trim());
    }

    @Test
    void unloadingTheLibraryClosesFilesStillOpen() throws Exception {
        String libraryPath = System.getProperty("java.library.path");
        Path file = dir.resolve("left-open.tif");
        assertEquals("WRITTEN", runProbe(libraryPath, "leave-open", file.toString()).trim());
        long handle = ZelTiffFileJAPI.Create(file.toString(), ZelTiffFileJAPI.READMODE);
        try {
            assertEquals(2, ZelTiffFileJAPI.GetRows(handle));
            assertEquals(3, ZelTiffFileJAPI.GetCols(handle));
            assertArrayEquals(
                new int[] {1, 2, 3, 4, 5, 65535}, NativeMemory.read(ZelTiffFileJAPI.Read(handle), 6));
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
    }
}
