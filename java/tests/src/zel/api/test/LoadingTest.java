package zel.api.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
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
        List<String> command = new ArrayList<>();
        command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-Xcheck:jni");
        command.add("-Djava.library.path=" + libraryPath);
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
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

    @ParameterizedTest(name = "{0}")
    @CsvSource(
        {"zel.api.tiff.ZelTiffFileJAPI, ZelTiffFileJAPI", "zel.api.display.ZelDisplayJAPI, ZelDisplayJAPI",
            "zel.api.deinterlace.ZelDeinterlaceJAPI, ZelDeinterlaceJAPI"})
    void
    missingLibrarySaysWhichAndWhere(String className, String library) throws Exception {
        String output = runProbe(dir.toString(), "load", className).trim();
        assertTrue(output.startsWith("THROWN java.lang.UnsatisfiedLinkError: Cannot load the native library "
                       + library + " (lib" + library + ".so) for " + className),
            output);
        assertTrue(output.contains("looked in java.library.path=" + dir), output);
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
