package zel.api.deinterlace;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static zel.api.test.Natives.assertRaises;
import static zel.api.test.Natives.buildPath;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import zel.api.test.NativeMemory;
import zel.api.test.Natives.NativeCall;

class ZelDeinterlaceJAPITest {
    private static final String PREFIX = "( ZelDeinterlaceJAPI::";
    private static final String NULL_BUFFER = PREFIX + "RunAlg ): Image data buffer is NULL!";
    private static final int CUSTOM = 8;
    private static final int RECORD_ID = 30;

    @TempDir Path dir;

    private static String three() {
        return buildPath("customThree").toString();
    }

    /** Loads the three-algorithm test library into the shared instance. */
    private static void loadThree() throws Exception {
        assertEquals(3, ZelDeinterlaceJAPI.GetCustomAlgorithms(three()).length);
    }

    @Test
    void constantsAreTheAlgorithmNumbersAndAreSetAgainOnEachCall() throws Exception {
        ZelDeinterlaceJAPI.DEINTERLACE_NONE = ZelDeinterlaceJAPI.DEINTERLACE_CUSTOM = -7;
        ZelDeinterlaceJAPI.DEINTERLACE_HAWAII_RG = -7;
        ZelDeinterlaceJAPI.GetAPIConstants();
        int[] actual = {ZelDeinterlaceJAPI.DEINTERLACE_NONE, ZelDeinterlaceJAPI.DEINTERLACE_PARALLEL,
            ZelDeinterlaceJAPI.DEINTERLACE_SERIAL, ZelDeinterlaceJAPI.DEINTERLACE_CCD_QUAD,
            ZelDeinterlaceJAPI.DEINTERLACE_IR_QUAD, ZelDeinterlaceJAPI.DEINTERLACE_CDS_IR_QUAD,
            ZelDeinterlaceJAPI.DEINTERLACE_HAWAII_RG, ZelDeinterlaceJAPI.DEINTERLACE_STA1600,
            ZelDeinterlaceJAPI.DEINTERLACE_CUSTOM};
        assertArrayEquals(new int[] {0, 1, 2, 3, 4, 5, 6, 7, 8}, actual);
    }

    /** Addresses that are null once the overload's offset is added; nothing is read through them. */
    static Stream<Arguments> nullAddresses() {
        return Stream.of(Arguments.of("3 ints, address 0", call(() -> ZelDeinterlaceJAPI.RunAlg(0, 2, 2, 0))),
            Arguments.of("4 ints, address 0 offset 0", call(() -> ZelDeinterlaceJAPI.RunAlg(0, 2, 2, 0, 0))),
            Arguments.of("5 ints, address 0 offset 0",
                call(() -> ZelDeinterlaceJAPI.RunAlg(0, 2, 2, 0, CUSTOM, RECORD_ID))),
            Arguments.of("4 ints, offset the exact negative",
                call(() -> ZelDeinterlaceJAPI.RunAlg(4096, 2, 2, -4096, 0))),
            Arguments.of("5 ints, offset the exact negative",
                call(() -> ZelDeinterlaceJAPI.RunAlg(0x7fff0000L, 2, 2, -0x7fff0000, CUSTOM, RECORD_ID))),
            Arguments.of("4 ints, offset wraps the address to 0",
                call(() -> ZelDeinterlaceJAPI.RunAlg(-4L, 2, 2, 4, 0))));
    }

    private static NativeCall call(NativeCall c) {
        return c;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("nullAddresses")
    void nullAddressIsRefusedBeforeTheAlgorithm(String name, NativeCall call) {
        assertRaises(NULL_BUFFER, call);
    }

    /**
     * The five-int form passes (address + c bytes, a, b, d, e): the "record" algorithm writes a, b, its id.
     */
    @ParameterizedTest(name = "byte offset {0}")
    @MethodSource("offsets")
    void fiveIntFormPassesOffsetAddressAndAllFourInts(int offsetBytes, int baseIndex) throws Exception {
        loadThree();
        try (NativeMemory frame = NativeMemory.pixels(16)) {
            for (int i = 0; i < 16; ++i) {
                frame.set(i, 1000 + i);
            }
            long base = frame.address + 2L * baseIndex;
            ZelDeinterlaceJAPI.RunAlg(base, 7, 9, offsetBytes, CUSTOM, RECORD_ID);
            int at = baseIndex + offsetBytes / 2;
            int[] expected = new int[16];
            Arrays.setAll(expected, i -> 1000 + i);
            expected[at] = 7;
            expected[at + 1] = 9;
            expected[at + 2] = RECORD_ID;
            assertArrayEquals(expected, frame.toArray());
        }
    }

    static Stream<Arguments> offsets() {
        // the offset is in bytes, not pixels: 6 bytes is pixel 3; a negative one goes back
        return Stream.of(Arguments.of(0, 0), Arguments.of(6, 0), Arguments.of(2, 4), Arguments.of(-8, 8));
    }

    /** The other two forms, seen through error texts that carry the numbers the library got. */
    @Test
    void threeAndFourIntFormsPassMinusOneAsTheArgument() throws Exception {
        loadThree();
        String failed = "failed on an image of 7 x 9: unknown custom algorithm id -1";
        try (NativeMemory frame = NativeMemory.pixels(63)) {
            Exception three =
                assertThrows(Exception.class, () -> ZelDeinterlaceJAPI.RunAlg(frame.address, 7, 9, CUSTOM));
            Exception four = assertThrows(
                Exception.class, () -> ZelDeinterlaceJAPI.RunAlg(frame.address, 7, 9, 0, CUSTOM));
            for (Exception e : new Exception[] {three, four}) {
                assertTrue(e.getMessage().startsWith(
                               PREFIX + "RunAlg ): ( CZelDeinterlace::RunAlg() ): Custom algorithm -1"),
                    e.getMessage());
                assertTrue(e.getMessage().endsWith(failed), e.getMessage());
            }
            // The algorithm number is the third int of the three-int form and the fourth of the others.
            String unknown = PREFIX
                + "RunAlg ): ( CZelDeinterlace::RunAlg() ): Unknown deinterlacing algorithm 99 (0 to 8)!";
            assertRaises(unknown, () -> ZelDeinterlaceJAPI.RunAlg(frame.address, 7, 9, 99));
            assertRaises(unknown, () -> ZelDeinterlaceJAPI.RunAlg(frame.address, 7, 9, 2, 99));
            assertRaises(unknown, () -> ZelDeinterlaceJAPI.RunAlg(frame.address, 7, 9, 2, 99, 5));
        }
    }

    /**
     * A built-in algorithm over the same frame through each form lands on the same pixels: the
     * three-int form at the address itself, the four-int form at address + offset bytes.
     */
    @Test
    void threeAndFourIntFormsRunAtTheSameAddressAsTheFiveIntForm() throws Exception {
        int serial = ZelDeinterlaceJAPI.DEINTERLACE_SERIAL;
        int[] results3 = runSerial(m -> ZelDeinterlaceJAPI.RunAlg(m.address, 2, 4, serial));
        int[] results5at0 = runSerial(m -> ZelDeinterlaceJAPI.RunAlg(m.address, 2, 4, 0, serial, -1));
        int[] results4 = runSerial(m -> ZelDeinterlaceJAPI.RunAlg(m.address, 2, 4, 4, serial));
        int[] results5at4 = runSerial(m -> ZelDeinterlaceJAPI.RunAlg(m.address, 2, 4, 4, serial, -1));
        assertArrayEquals(results5at0, results3);
        assertArrayEquals(results5at4, results4);
        assertNotEquals(Arrays.toString(results5at0), Arrays.toString(results5at4));
        assertEquals(0, results4[0], "the four-int form leaves the two pixels before its offset alone");
        assertEquals(1, results4[1]);
    }

    interface FrameCall {
        void run(NativeMemory memory) throws Exception;
    }

    /** A 12-pixel block 0..11, the call, the block afterwards. */
    private static int[] runSerial(FrameCall call) throws Exception {
        try (NativeMemory memory = NativeMemory.pixels(12)) {
            for (int i = 0; i < 12; ++i) {
                memory.set(i, i);
            }
            call.run(memory);
            int[] after = memory.toArray();
            assertNotEquals(Arrays.toString(new int[] {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                Arrays.toString(after), "the algorithm changed nothing");
            return after;
        }
    }

    @Test
    void customLibraryStaysLoadedForLaterRunAlgCalls() throws Exception {
        loadThree();
        try (NativeMemory frame = NativeMemory.of(1, 2, 3, 4, 5, 6)) {
            ZelDeinterlaceJAPI.RunAlg(frame.address, 3, 2, 0, CUSTOM, 10); // "reverse-rows"
            assertArrayEquals(new int[] {5, 6, 3, 4, 1, 2}, frame.toArray());
            ZelDeinterlaceJAPI.RunAlg(frame.address, 3, 2, 0, CUSTOM, 20); // "mirror-cols"
            assertArrayEquals(new int[] {6, 5, 4, 3, 2, 1}, frame.toArray());

            String message = assertThrows(
                Exception.class, () -> ZelDeinterlaceJAPI.RunAlg(frame.address, 3, 2, 0, CUSTOM, 99))
                                 .getMessage();
            assertTrue(message.startsWith(PREFIX + "RunAlg ): "), message);
            assertTrue(
                message.endsWith("failed on an image of 3 x 2: unknown custom algorithm id 99"), message);
            assertArrayEquals(
                new int[] {6, 5, 4, 3, 2, 1}, frame.toArray(), "a failing algorithm changes nothing");

            // A path with no library unloads the previous one.
            assertNull(ZelDeinterlaceJAPI.GetCustomAlgorithms(dir.resolve("nothing.so").toString()));
            message = assertThrows(
                Exception.class, () -> ZelDeinterlaceJAPI.RunAlg(frame.address, 3, 2, 0, CUSTOM, 10))
                          .getMessage();
            assertTrue(message.endsWith("no custom algorithm library is loaded!"), message);
        }
    }

    @Test
    void getCustomAlgorithmsListsNamesInIndexOrder() throws Exception {
        assertArrayEquals(new String[] {"reverse-rows", "mirror-cols", "record"},
            ZelDeinterlaceJAPI.GetCustomAlgorithms(three()));
    }

    /** More names than a native's default 16 local references (checked by -Xcheck:jni). */
    @Test
    void getCustomAlgorithmsListsAHundredNames() throws Exception {
        String[] expected = new String[100];
        Arrays.setAll(expected, i -> "algorithm-" + i);
        assertArrayEquals(
            expected, ZelDeinterlaceJAPI.GetCustomAlgorithms(buildPath("customHundred").toString()));
    }

    static Stream<Arguments> noAlgorithms() throws Exception {
        return Stream.of(Arguments.of("missing file", "/nonexistent/dir/libZelCustomMissing.so"),
            Arguments.of("empty path", ""),
            Arguments.of("zero algorithms", buildPath("customNone").toString()));
    }

    /** A file that is there but is no usable library is an exception that says why. */
    @Test
    void getCustomAlgorithmsGivesTheReasonAFileDoesNotLoad() throws Exception {
        Path dir = Files.createTempDirectory("zel-deinterlace \u00fc");
        Path notALibrary = dir.resolve("\u03a9 \u6708 \ud834\udd1e.so");
        try {
            Files.writeString(notALibrary, "not a shared library");
            String message = assertThrows(
                Exception.class, () -> ZelDeinterlaceJAPI.GetCustomAlgorithms(notALibrary.toString()))
                                 .getMessage();
            // dlerror()'s "<path>: <reason>", the path as Java gave it
            assertTrue(message.startsWith(PREFIX
                           + "GetCustomAlgorithms ): ( CZelDeinterlace::FindCustomLibrary() ): " + notALibrary
                           + " cannot be loaded: " + notALibrary + ": "),
                message);
            String noEntry = buildPath("customNoEntry").toString();
            message = assertThrows(Exception.class, () -> ZelDeinterlaceJAPI.GetCustomAlgorithms(noEntry))
                          .getMessage();
            assertTrue(
                message.endsWith(noEntry + " is not a usable custom algorithm library: it does not export "
                    + "ZelDeinterlace_GetCustomLibrary!"),
                message);
        } finally {
            Files.deleteIfExists(notALibrary);
            Files.delete(dir);
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("noAlgorithms")
    void getCustomAlgorithmsGivesNullWhenThereAreNone(String name, String path) throws Exception {
        assertNull(ZelDeinterlaceJAPI.GetCustomAlgorithms(path));
    }

    @Test
    void getCustomAlgorithmsFailures() throws Exception {
        assertRaises(PREFIX + "GetCustomAlgorithms ): Failed to allocate memory for library path name!",
            () -> ZelDeinterlaceJAPI.GetCustomAlgorithms(null));
        String broken = buildPath("customBrokenInfo").toString();
        String message =
            assertThrows(Exception.class, () -> ZelDeinterlaceJAPI.GetCustomAlgorithms(broken)).getMessage();
        assertTrue(
            message.startsWith(PREFIX + "GetCustomAlgorithms ): ( CZelDeinterlace::GetCustomInfo() ): "),
            message);
        assertTrue(message.endsWith("broken entry in custom table"), message);
        // The call after a failure works as usual.
        assertEquals(3, ZelDeinterlaceJAPI.GetCustomAlgorithms(three()).length);
    }
}
