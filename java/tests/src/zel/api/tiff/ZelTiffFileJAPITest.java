package zel.api.tiff;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static zel.api.test.Natives.assertRaises;

import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;
import zel.api.test.NativeMemory;
import zel.api.test.Natives.NativeCall;

class ZelTiffFileJAPITest {
    private static final String PREFIX = "( ZelTiffFileJAPI::";
    private static final String INVALID = "Invalid TIFF file handle";
    /** Not 0, but its low 32 bits are: never a handle. */
    private static final long HANDLE_2_POW_32 = 1L << 32;
    /** A 2 x 3 frame with the extremes and the middle of the 16-bit range. */
    private static final int[] FRAME = {0, 1, 255, 32768, 65280, 65535};

    @TempDir Path dir;

    private String file(String name) {
        return dir.resolve(name).toString();
    }

    private long writeHandle(String name) throws Exception {
        return ZelTiffFileJAPI.Create(file(name), ZelTiffFileJAPI.WRITEMODE);
    }

    @Test
    void constantsHaveTheLibraryValuesAndAreSetAgainOnEachCall() throws Exception {
        ZelTiffFileJAPI.READMODE = ZelTiffFileJAPI.WRITEMODE = ZelTiffFileJAPI.BPP8 = ZelTiffFileJAPI.BPP16 =
            -7;
        ZelTiffFileJAPI.GetAPIConstants();
        assertArrayEquals(new int[] {0, 1, 8, 16},
            new int[] {ZelTiffFileJAPI.READMODE, ZelTiffFileJAPI.WRITEMODE, ZelTiffFileJAPI.BPP8,
                ZelTiffFileJAPI.BPP16});
    }

    /** Failures that need no open file: the native, the call, the whole Java message. */
    static Stream<Arguments> failures() {
        long buffer = 0x1000; // never read: every case fails before the buffer is used
        return Stream.of(Arguments.of("Create null name", call(() -> ZelTiffFileJAPI.Create(null, 0)),
                             PREFIX + "Create ): Failed to convert filename parameter!"),
            Arguments.of("WriteFile null name before null buffer",
                call(() -> ZelTiffFileJAPI.WriteFile(null, 0, 2, 3, 16)),
                PREFIX + "WriteFile ): Failed to convert filename parameter!"),
            Arguments.of("Write null buffer before handle 0",
                call(() -> ZelTiffFileJAPI.Write(0, 0, 2, 3, 16)), PREFIX + "Write ): Image buffer is NULL!"),
            Arguments.of("Write handle 0", call(() -> ZelTiffFileJAPI.Write(0, buffer, 2, 3, 16)),
                PREFIX + "Write ): " + INVALID),
            Arguments.of("Close 0", call(() -> ZelTiffFileJAPI.Close(0)), PREFIX + "Close ): " + INVALID),
            Arguments.of(
                "GetRows 0", call(() -> ZelTiffFileJAPI.GetRows(0)), PREFIX + "GetRows ): " + INVALID),
            Arguments.of(
                "GetCols 0", call(() -> ZelTiffFileJAPI.GetCols(0)), PREFIX + "GetCols ): " + INVALID),
            Arguments.of("GetBpp 0", call(() -> ZelTiffFileJAPI.GetBpp(0)), PREFIX + "GetBpp ): " + INVALID),
            Arguments.of("Read 0", call(() -> ZelTiffFileJAPI.Read(0)), PREFIX + "Read ): " + INVALID),
            Arguments.of("GetRows 2^32", call(() -> ZelTiffFileJAPI.GetRows(HANDLE_2_POW_32)),
                PREFIX + "GetRows ): " + INVALID),
            Arguments.of("Read 2^32", call(() -> ZelTiffFileJAPI.Read(HANDLE_2_POW_32)),
                PREFIX + "Read ): " + INVALID),
            Arguments.of("Write 2^32", call(() -> ZelTiffFileJAPI.Write(HANDLE_2_POW_32, buffer, 2, 3, 16)),
                PREFIX + "Write ): " + INVALID),
            Arguments.of("GetBpp never issued", call(() -> ZelTiffFileJAPI.GetBpp(8)),
                PREFIX + "GetBpp ): " + INVALID),
            Arguments.of("GetCols negative never issued", call(() -> ZelTiffFileJAPI.GetCols(-16)),
                PREFIX + "GetCols ): " + INVALID));
    }

    private static NativeCall call(NativeCall c) {
        return c;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("failures")
    void failureMessages(String name, NativeCall call, String expected) {
        assertRaises(expected, call);
    }

    @Test
    void failuresThatNeedFiles() throws Exception {
        String missing = file("missing.tif");
        assertRaises(PREFIX + "Create ): ( CZelTiffFile::CZelTiffFile() ): Failed to create " + missing,
            () -> ZelTiffFileJAPI.Create(missing, ZelTiffFileJAPI.READMODE));
        assertRaises(PREFIX + "WriteFile ): Image buffer is NULL!",
            () -> ZelTiffFileJAPI.WriteFile(file("none.tif"), 0, 2, 3, 16));
        assertTrue(Files.notExists(dir.resolve("none.tif")), "no file for a null buffer");

        long handle = writeHandle("empty.tif");
        try {
            assertRaises(
                PREFIX + "Read ): ( CZelTiffFile::Read() ): Invalid TIFF image dimensions, rows: 0 cols: 0",
                () -> ZelTiffFileJAPI.Read(handle));
            assertEquals(0, ZelTiffFileJAPI.GetRows(handle), "a failed Read leaves the handle open");
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
    }

    @Test
    void writeFileWithBadDepthLeavesTheCreatedFileClosed() throws Exception {
        String name = file("bpp12.tif");
        try (NativeMemory frame = NativeMemory.of(FRAME)) {
            assertRaises(
                PREFIX + "WriteFile ): ( CZelTiffFile::Write() ): Invalid bits-per-pixel, must be 8 or 16!",
                () -> ZelTiffFileJAPI.WriteFile(name, frame.address, 2, 3, 12));
        }
        assertTrue(Files.exists(Path.of(name)));
        // Closed: the same name can be created again at once and written.
        try (NativeMemory frame = NativeMemory.of(FRAME)) {
            ZelTiffFileJAPI.WriteFile(name, frame.address, 2, 3, 16);
        }
        assertArrayEquals(FRAME, readBack(name, 2, 3, 16));
    }

    private static int[] readBack(String name, int rows, int cols, int bpp) throws Exception {
        long handle = ZelTiffFileJAPI.Create(name, ZelTiffFileJAPI.READMODE);
        assertNotEquals(0, handle);
        try {
            assertEquals(rows, ZelTiffFileJAPI.GetRows(handle));
            assertEquals(cols, ZelTiffFileJAPI.GetCols(handle));
            assertEquals(bpp, ZelTiffFileJAPI.GetBpp(handle));
            return NativeMemory.read(ZelTiffFileJAPI.Read(handle), rows * cols);
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
    }

    @ParameterizedTest(name = "{0} bits")
    @ValueSource(ints = {16, 8})
    void writeFileThenCreateAndReadGiveTheValues(int bpp) throws Exception {
        String name = file("frame" + bpp + ".tif");
        try (NativeMemory frame = NativeMemory.of(FRAME)) {
            ZelTiffFileJAPI.WriteFile(name, frame.address, 2, 3, bpp);
        }
        int[] expected = FRAME.clone();
        if (bpp == 8) {
            for (int i = 0; i < expected.length; ++i) {
                expected[i] &= 0xFF00; // the upper byte is kept, read back into the upper byte
            }
        }
        assertArrayEquals(expected, readBack(name, 2, 3, bpp));
    }

    /** The four mono forms: by handle and in one call, from an address and from a direct buffer. */
    @ParameterizedTest(name = "{0} at {1} bits")
    @CsvSource({"handle address, 16", "handle buffer, 8", "file address, 8", "file buffer, 16"})
    void monoWritesReadBackAsGreyOfOneSample(String form, int bpp) throws Exception {
        String name = file("mono.tif");
        java.nio.ByteBuffer direct =
            java.nio.ByteBuffer.allocateDirect(2 * FRAME.length).order(java.nio.ByteOrder.nativeOrder());
        for (int v : FRAME) {
            direct.putShort((short) v);
        }
        direct.flip(); // the pixels are those from the position to the limit
        try (NativeMemory frame = NativeMemory.of(FRAME)) {
            switch (form) {
                case "handle address":
                case "handle buffer":
                    long handle = writeHandle("mono.tif");
                    try {
                        if (form.endsWith("address")) {
                            ZelTiffFileJAPI.WriteMono(handle, frame.address, 2, 3, bpp);
                        } else {
                            ZelTiffFileJAPI.WriteMono(handle, direct, 2, 3, bpp);
                        }
                    } finally {
                        ZelTiffFileJAPI.Close(handle);
                    }
                    break;
                case "file address":
                    ZelTiffFileJAPI.WriteFileMono(name, frame.address, 2, 3, bpp);
                    break;
                default:
                    ZelTiffFileJAPI.WriteFileMono(name, direct, 2, 3, bpp);
            }
        }
        int[] expected = FRAME.clone();
        for (int i = 0; i < expected.length && bpp == 8; ++i) {
            expected[i] &= 0xFF00;
        }
        assertArrayEquals(expected, readBack(name, 2, 3, bpp));
        // One sample per pixel: the 8-byte header, the samples, then the directory.
        byte[] bytes = Files.readAllBytes(Path.of(name));
        assertEquals(6 * bpp / 8, java.nio.ByteBuffer.wrap(bytes, 4, 4).order(java.nio.ByteOrder.LITTLE_ENDIAN).getInt() - 8);
    }

    @Test
    void monoWriteFailuresNameTheirNative() throws Exception {
        try (NativeMemory frame = NativeMemory.of(FRAME)) {
            assertRaises(PREFIX + "WriteFileMono ): ( CZelTiffFile::WriteMono() ): Invalid bits-per-pixel, must be 8 or 16!",
                () -> ZelTiffFileJAPI.WriteFileMono(file("m.tif"), frame.address, 2, 3, 12));
            assertRaises(PREFIX + "WriteMono ): Image buffer is NULL!", () -> ZelTiffFileJAPI.WriteMono(0, 0, 2, 3, 16));
            assertRaises(PREFIX + "WriteMono ): " + INVALID,
                () -> ZelTiffFileJAPI.WriteMono(HANDLE_2_POW_32, frame.address, 2, 3, 16));
        }
    }

    @Test
    void descriptionSoftwareAndDateTimeRoundTrip() throws Exception {
        String cards = "EXPTIME = 30.0\nDATE-OBS= '2026-12-21T03:00:00'\nINSTRUME= 'Zel-4k'";
        long handle = writeHandle("meta.tif");
        try (NativeMemory frame = NativeMemory.of(FRAME)) {
            assertEquals("", ZelTiffFileJAPI.GetDescription(handle));
            ZelTiffFileJAPI.SetDescription(handle, cards);
            ZelTiffFileJAPI.WriteMono(handle, frame.address, 2, 3, 16);
            assertRaises(PREFIX + "SetDescription ): ( CZelTiffFile::SetDescription() ): Invalid image description: "
                    + "character 4 (byte 195) is not 7-bit ASCII or is NUL!",
                () -> ZelTiffFileJAPI.SetDescription(handle, "Zel \u00e9"));
            assertRaises(PREFIX + "SetDescription ): ( CZelTiffFile::SetDescription() ): Invalid image description: "
                    + "character 1 (byte 0) is not 7-bit ASCII or is NUL!",
                () -> ZelTiffFileJAPI.SetDescription(handle, "a\u0000b"));
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
        long read = ZelTiffFileJAPI.Create(file("meta.tif"), ZelTiffFileJAPI.READMODE);
        try {
            assertEquals(cards, ZelTiffFileJAPI.GetDescription(read));
            assertTrue(ZelTiffFileJAPI.GetSoftware(read).startsWith("Zel SDK "), ZelTiffFileJAPI.GetSoftware(read));
            assertTrue(ZelTiffFileJAPI.GetDateTime(read).matches("\\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d"),
                ZelTiffFileJAPI.GetDateTime(read));
        } finally {
            ZelTiffFileJAPI.Close(read);
        }
        assertRaises(PREFIX + "GetDescription ): " + INVALID, () -> ZelTiffFileJAPI.GetDescription(0));
    }

    @Test
    void twoFilesOpenAtOnceAreIndependentAndCloseInEitherOrder() throws Exception {
        int[] second = {7, 6, 5, 4, 3, 2, 1, 0};
        long a = writeHandle("a.tif");
        long b = writeHandle("b.tif");
        assertNotEquals(0, a);
        assertNotEquals(0, b);
        assertNotEquals(a, b);
        try (NativeMemory frameA = NativeMemory.of(FRAME); NativeMemory frameB = NativeMemory.of(second)) {
            ZelTiffFileJAPI.Write(b, frameB.address, 4, 2, 16);
            ZelTiffFileJAPI.Write(a, frameA.address, 2, 3, 16);
        }
        ZelTiffFileJAPI.Close(a);
        assertEquals(4, ZelTiffFileJAPI.GetRows(b), "closing one handle leaves the other open");
        ZelTiffFileJAPI.Close(b);
        assertArrayEquals(FRAME, readBack(file("a.tif"), 2, 3, 16));
        assertArrayEquals(second, readBack(file("b.tif"), 4, 2, 16));
    }

    @Test
    void closedHandleIsRefusedUnderEachNativesNameAndCloseTwiceIsQuiet() throws Exception {
        long handle = writeHandle("closed.tif");
        ZelTiffFileJAPI.Close(handle);
        assertDoesNotThrow(() -> ZelTiffFileJAPI.Close(handle));
        try (NativeMemory frame = NativeMemory.of(FRAME)) {
            assertRaises(PREFIX + "GetRows ): " + INVALID, () -> ZelTiffFileJAPI.GetRows(handle));
            assertRaises(PREFIX + "GetCols ): " + INVALID, () -> ZelTiffFileJAPI.GetCols(handle));
            assertRaises(PREFIX + "GetBpp ): " + INVALID, () -> ZelTiffFileJAPI.GetBpp(handle));
            assertRaises(
                PREFIX + "Write ): " + INVALID, () -> ZelTiffFileJAPI.Write(handle, frame.address, 2, 3, 16));
            assertRaises(PREFIX + "Read ): " + INVALID, () -> ZelTiffFileJAPI.Read(handle));
        }
        // Lookups add no entry: the handle is still refused afterwards.
        assertRaises(PREFIX + "GetRows ): " + INVALID, () -> ZelTiffFileJAPI.GetRows(handle));
    }

    @Test
    void closeIgnoresHandlesNeverIssued() {
        assertDoesNotThrow(() -> ZelTiffFileJAPI.Close(HANDLE_2_POW_32));
        assertDoesNotThrow(() -> ZelTiffFileJAPI.Close(12345));
    }

    @Test
    void failedWriteLeavesTheHandleOpenAndFileCompleteAfterClose() throws Exception {
        long handle = writeHandle("retry.tif");
        try (NativeMemory frame = NativeMemory.of(FRAME)) {
            assertRaises(
                PREFIX + "Write ): ( CZelTiffFile::Write() ): Invalid bits-per-pixel, must be 8 or 16!",
                () -> ZelTiffFileJAPI.Write(handle, frame.address, 2, 3, 12));
            ZelTiffFileJAPI.Write(handle, frame.address, 2, 3, 16);
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
        assertArrayEquals(FRAME, readBack(file("retry.tif"), 2, 3, 16));
    }

    @Test
    void readAddressCanBeWrittenOutWhileItsFileIsOpen() throws Exception {
        try (NativeMemory frame = NativeMemory.of(FRAME)) {
            ZelTiffFileJAPI.WriteFile(file("source.tif"), frame.address, 3, 2, 16);
        }
        long source = ZelTiffFileJAPI.Create(file("source.tif"), ZelTiffFileJAPI.READMODE);
        long copy = writeHandle("copy.tif");
        try {
            long pixels = ZelTiffFileJAPI.Read(source);
            ZelTiffFileJAPI.WriteFile(file("direct.tif"), pixels, 3, 2, 16);
            ZelTiffFileJAPI.Write(copy, pixels, 3, 2, 16);
        } finally {
            ZelTiffFileJAPI.Close(copy);
            ZelTiffFileJAPI.Close(source);
        }
        assertArrayEquals(FRAME, readBack(file("direct.tif"), 3, 2, 16));
        assertArrayEquals(FRAME, readBack(file("copy.tif"), 3, 2, 16));
    }

    /** Threads opening, reading and closing their own files at once share the handle table. */
    @Test
    void handleTableIsSafeAcrossThreads() throws Exception {
        String name = file("shared.tif");
        try (NativeMemory frame = NativeMemory.of(FRAME)) {
            ZelTiffFileJAPI.WriteFile(name, frame.address, 2, 3, 16);
        }
        ExecutorService pool = Executors.newFixedThreadPool(8);
        try {
            List<Future<Integer>> results = new ArrayList<>();
            for (int t = 0; t < 8; ++t) {
                final int thread = t;
                results.add(pool.submit(() -> {
                    int checked = 0;
                    for (int i = 0; i < 200; ++i) {
                        long handle = ZelTiffFileJAPI.Create(name, ZelTiffFileJAPI.READMODE);
                        long other = ZelTiffFileJAPI.Create(
                            dir.resolve("t" + thread + ".tif").toString(), ZelTiffFileJAPI.WRITEMODE);
                        assertEquals(FRAME[5], NativeMemory.get(ZelTiffFileJAPI.Read(handle), 5));
                        checked += ZelTiffFileJAPI.GetCols(handle);
                        ZelTiffFileJAPI.Close(other);
                        ZelTiffFileJAPI.Close(handle);
                    }
                    return checked;
                }));
            }
            for (Future<Integer> result : results) {
                assertEquals(200 * 3, result.get(120, TimeUnit.SECONDS));
            }
        } finally {
            pool.shutdownNow();
        }
    }

    private static int[] pattern(int count, int seed) {
        int[] values = new int[count];
        for (int i = 0; i < count; ++i) {
            values[i] = (i * 40503 + seed) & 0xffff;
        }
        return values;
    }

    /**
     * One handle used by several threads at once: the calls on its file run one after the other.
     * Two threads write their own frames through one handle while a third reads it back, and two
     * more read and query one read handle. The readers of the shared read handle do not touch the
     * addresses they get, since another thread's Read of that handle frees them; the one thread
     * that reads the written handle is its only reader, so its addresses stay valid until its next
     * Read, and each must hold one whole frame.
     */
    @Test
    void oneHandleFromSeveralThreads() throws Exception {
        final int rows = 40, cols = 50, count = rows * cols;
        final int[] a = pattern(count, 1), b = pattern(count, 2);
        String written = file("one-handle.tif"), readable = file("readable.tif");
        ExecutorService pool = Executors.newFixedThreadPool(5);
        try (NativeMemory frameA = NativeMemory.of(a); NativeMemory frameB = NativeMemory.of(b)) {
            ZelTiffFileJAPI.WriteFile(readable, frameA.address, rows, cols, 16);
            long writer = ZelTiffFileJAPI.Create(written, ZelTiffFileJAPI.WRITEMODE);
            long reader = ZelTiffFileJAPI.Create(readable, ZelTiffFileJAPI.READMODE);
            ZelTiffFileJAPI.Write(writer, frameA.address, rows, cols, 16);
            List<Future<Integer>> results = new ArrayList<>();
            for (int t = 0; t < 5; ++t) {
                final int thread = t;
                results.add(pool.submit(() -> {
                    int wrong = 0;
                    for (int i = 0; i < 300; ++i) {
                        if (thread < 2) {
                            long frame = thread == 0 ? frameA.address : frameB.address;
                            ZelTiffFileJAPI.Write(writer, frame, rows, cols, 16);
                        } else if (thread == 2) {
                            int[] got = NativeMemory.read(ZelTiffFileJAPI.Read(writer), count);
                            if (!Arrays.equals(got, a) && !Arrays.equals(got, b)) {
                                ++wrong;
                            }
                        } else {
                            assertNotEquals(0, ZelTiffFileJAPI.Read(reader));
                            if (ZelTiffFileJAPI.GetRows(reader) != rows
                                || ZelTiffFileJAPI.GetCols(reader) != cols
                                || ZelTiffFileJAPI.GetBpp(reader) != 16) {
                                ++wrong;
                            }
                        }
                    }
                    return wrong;
                }));
            }
            for (Future<Integer> result : results) {
                assertEquals(0, result.get(120, TimeUnit.SECONDS));
            }
            ZelTiffFileJAPI.Close(reader);
            ZelTiffFileJAPI.Close(writer);
        } finally {
            pool.shutdownNow();
        }
        int[] back = readBack(written, rows, cols, 16);
        assertTrue(Arrays.equals(back, a) || Arrays.equals(back, b));
        assertArrayEquals(a, readBack(readable, rows, cols, 16));
    }

    /**
     * A file that shrinks after it was opened, in the layouts that libtiff decodes itself (made
     * from our own file by libtiff's tiffcp): Read raises the read error and the JVM lives on.
     * (tiffcp separates the planes of 8-bit images only.)
     */
    @ParameterizedTest(name = "{0} bits, tiffcp {1}")
    @CsvSource({"16, -t -w 64 -l 64", "8, -p separate -r 16", "16, -c lzw -r 8", "16, -c zip -t -w 64 -l 64"})
    void aFileCutAfterOpenRaisesTheReadError(int bits, String options) throws Exception {
        final int rows = 300, cols = 400;
        String ours = file("ours.tif"), layout = file("layout.tif");
        try (NativeMemory frame = NativeMemory.of(pattern(rows * cols, 3))) {
            ZelTiffFileJAPI.WriteFile(ours, frame.address, rows, cols, bits);
        }
        List<String> command = new ArrayList<>();
        command.add("tiffcp");
        command.addAll(Arrays.asList(options.split(" ")));
        command.add(ours);
        command.add(layout);
        Process tiffcp;
        try {
            tiffcp = new ProcessBuilder(command).inheritIO().start();
        } catch (java.io.IOException e) {
            Assumptions.abort("tiffcp (Debian package libtiff-tools) cannot be run: " + e.getMessage());
            return;
        }
        assertTrue(tiffcp.waitFor(60, TimeUnit.SECONDS));
        assertEquals(0, tiffcp.exitValue());

        long handle = ZelTiffFileJAPI.Create(layout, ZelTiffFileJAPI.READMODE);
        try {
            try (FileChannel channel = FileChannel.open(Path.of(layout), StandardOpenOption.WRITE)) {
                channel.truncate(channel.size() / 6);
            }
            Exception e = assertThrows(Exception.class, () -> ZelTiffFileJAPI.Read(handle));
            assertTrue(e.getMessage().startsWith(
                           PREFIX + "Read ): ( CZelTiffFile::ReadU" + bits + "() ): Failed to decode "),
                e.getMessage());
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
    }
}
