package zel.api.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static zel.api.test.Natives.assertRaises;

import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;
import zel.api.deinterlace.ZelDeinterlaceJAPI;
import zel.api.test.Natives.NativeCall;
import zel.api.tiff.ZelTiffFileJAPI;

/** The ByteBuffer forms of the TIFF and deinterlace classes: round trips and refusals. */
class DirectBufferTest {
    private static final String TIFF = "( ZelTiffFileJAPI::";
    private static final String DEINTERLACE = "( ZelDeinterlaceJAPI::RunAlg ): ";
    private static final String NOT_DIRECT =
        "The ByteBuffer is not direct: its pixels must be in native memory (ByteBuffer.allocateDirect)!";
    private static final int ROWS = 30;
    private static final int COLS = 40;

    @TempDir static Path dir;

    /** The values a file of this depth gives back: 8 bits keep the upper byte. */
    private static int[] asStored(int[] values, int bpp) {
        return bpp == 16 ? values : Arrays.stream(values).map(v -> v & 0xff00).toArray();
    }

    @ParameterizedTest(name = "{0} bits")
    @ValueSource(ints = {8, 16})
    void writeFileAndReadIntoABufferGiveTheValues(int bpp) throws Exception {
        int[] values = DirectFrames.pattern(ROWS * COLS);
        String path = dir.resolve("buffer" + bpp + ".tif").toString();
        ZelTiffFileJAPI.WriteFile(path, DirectFrames.of(values), ROWS, COLS, bpp);

        long handle = ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.READMODE);
        try {
            long address = ZelTiffFileJAPI.Read(handle);
            ByteBuffer out = DirectFrames.filled(ROWS * COLS * 2 + 6);
            ZelTiffFileJAPI.Read(handle, out);
            assertArrayEquals(asStored(values, bpp), DirectFrames.pixels(out, 0, ROWS * COLS));
            assertArrayEquals(new int[] {0xA5A5, 0xA5A5, 0xA5A5},
                DirectFrames.pixels(out, ROWS * COLS * 2, 3), "bytes past the image untouched");
            // The handle's own Read address is still valid and holds the same image.
            assertArrayEquals(asStored(values, bpp), NativeMemory.read(address, ROWS * COLS));
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
    }

    @Test
    void writeThroughAHandleFromABuffer() throws Exception {
        int[] values = DirectFrames.pattern(ROWS * COLS);
        String path = dir.resolve("handle.tif").toString();
        long handle = ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.WRITEMODE);
        ZelTiffFileJAPI.Write(handle, DirectFrames.of(values), ROWS, COLS, ZelTiffFileJAPI.BPP16);
        ZelTiffFileJAPI.Close(handle);
        handle = ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.READMODE);
        try {
            assertArrayEquals(values, NativeMemory.read(ZelTiffFileJAPI.Read(handle), ROWS * COLS));
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
    }

    /**
     * Each form over the same raw frame in a buffer (from its position) and in native memory; the
     * five-argument buffer form is (algorithm, argument), as its four-int address form's last two.
     */
    @Test
    void runAlgOnABufferMatchesRunAlgOnAnAddress() throws Exception {
        int quad = ZelDeinterlaceJAPI.DEINTERLACE_CCD_QUAD;
        int hawaii = ZelDeinterlaceJAPI.DEINTERLACE_HAWAII_RG;
        int[] raw = DirectFrames.pattern(ROWS * COLS);
        int[] expectedQuad;
        int[] expectedHawaii;
        try (NativeMemory memory = NativeMemory.of(raw)) {
            ZelDeinterlaceJAPI.RunAlg(memory.address, ROWS, COLS, quad);
            expectedQuad = memory.toArray();
        }
        try (NativeMemory memory = NativeMemory.of(raw)) {
            ZelDeinterlaceJAPI.RunAlg(memory.address, ROWS, COLS, 0, hawaii, 4);
            expectedHawaii = memory.toArray();
        }
        ByteBuffer three = DirectFrames.at(0, 0, raw);
        ZelDeinterlaceJAPI.RunAlg(three, ROWS, COLS, quad);
        assertArrayEquals(expectedQuad, DirectFrames.pixels(three, 0, raw.length));

        ByteBuffer four = DirectFrames.at(6, 4, raw);
        four.position(6);
        ZelDeinterlaceJAPI.RunAlg(four, ROWS, COLS, quad);
        assertArrayEquals(expectedQuad, DirectFrames.pixels(four, 6, raw.length));
        assertArrayEquals(
            new int[] {0xA5A5, 0xA5A5, 0xA5A5}, DirectFrames.pixels(four, 0, 3), "before the position");
        assertArrayEquals(
            new int[] {0xA5A5, 0xA5A5}, DirectFrames.pixels(four, 6 + 2 * raw.length, 2), "after");
        assertEquals(6, four.position(), "the position is left as it was");

        ByteBuffer five = DirectFrames.at(3, 0, raw); // an odd position: the frame need not be aligned
        five.position(3);
        ZelDeinterlaceJAPI.RunAlg(five, ROWS, COLS, hawaii, 4);
        assertArrayEquals(expectedHawaii, DirectFrames.pixels(five, 3, raw.length));
    }

    /** The TIFF forms take the frame from the position too, writing and reading. */
    @Test
    void tiffBufferFormsStartAtThePosition() throws Exception {
        int[] values = DirectFrames.pattern(ROWS * COLS);
        String path = dir.resolve("position.tif").toString();
        ByteBuffer in = DirectFrames.at(10, 0, values);
        in.position(10);
        ZelTiffFileJAPI.WriteFile(path, in, ROWS, COLS, 16);
        long handle = ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.READMODE);
        try {
            ByteBuffer out = DirectFrames.filled(4 + ROWS * COLS * 2);
            out.position(4);
            ZelTiffFileJAPI.Read(handle, out);
            assertArrayEquals(values, DirectFrames.pixels(out, 4, ROWS * COLS));
            assertArrayEquals(new int[] {0xA5A5, 0xA5A5}, DirectFrames.pixels(out, 0, 2), "before the position");
            assertEquals(4, out.position(), "the position is left as it was");
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
    }

    private static NativeCall call(NativeCall c) {
        return c;
    }

    /** A 3 x 4 frame needs 24 bytes. */
    static Stream<Arguments> refusals() {
        String file = dir.resolve("refused.tif").toString();
        ByteBuffer heap = ByteBuffer.allocate(24);
        ByteBuffer shortOne = DirectFrames.filled(23);
        ByteBuffer exact = DirectFrames.filled(24);
        ByteBuffer readOnly = DirectFrames.filled(24).asReadOnlyBuffer();
        String tooSmall = "The ByteBuffer of 23 bytes is too small for 3 x 4 pixels (24 bytes)!";
        return Stream.of(Arguments.of("WriteFile null",
                             call(() -> ZelTiffFileJAPI.WriteFile(file, (ByteBuffer) null, 3, 4, 16)),
                             TIFF + "WriteFile ): Image buffer is NULL!"),
            Arguments.of("WriteFile heap", call(() -> ZelTiffFileJAPI.WriteFile(file, heap, 3, 4, 16)),
                TIFF + "WriteFile ): " + NOT_DIRECT),
            Arguments.of("WriteFile short", call(() -> ZelTiffFileJAPI.WriteFile(file, shortOne, 3, 4, 16)),
                TIFF + "WriteFile ): " + tooSmall),
            Arguments.of("WriteFile null name", call(() -> ZelTiffFileJAPI.WriteFile(null, exact, 3, 4, 16)),
                TIFF + "WriteFile ): Failed to convert filename parameter!"),
            // the buffer is tested before the handle, as in the address form
            Arguments.of("Write heap", call(() -> ZelTiffFileJAPI.Write(0, heap, 3, 4, 16)),
                TIFF + "Write ): " + NOT_DIRECT),
            Arguments.of("Write short", call(() -> ZelTiffFileJAPI.Write(0, shortOne, 3, 4, 16)),
                TIFF + "Write ): " + tooSmall),
            Arguments.of("Write good buffer, no handle",
                call(() -> ZelTiffFileJAPI.Write(0, exact, 3, 4, 16)),
                TIFF + "Write ): Invalid TIFF file handle"),
            Arguments.of(
                "Read heap", call(() -> ZelTiffFileJAPI.Read(0, heap)), TIFF + "Read ): " + NOT_DIRECT),
            Arguments.of("Read read-only", call(() -> ZelTiffFileJAPI.Read(0, readOnly)),
                TIFF + "Read ): The ByteBuffer is read-only!"),
            Arguments.of("RunAlg null", call(() -> ZelDeinterlaceJAPI.RunAlg((ByteBuffer) null, 3, 4, 0)),
                DEINTERLACE + "Image data buffer is NULL!"),
            Arguments.of("RunAlg heap", call(() -> ZelDeinterlaceJAPI.RunAlg(heap, 3, 4, 0)),
                DEINTERLACE + NOT_DIRECT),
            Arguments.of("RunAlg read-only", call(() -> ZelDeinterlaceJAPI.RunAlg(readOnly, 3, 4, 0)),
                DEINTERLACE + "The ByteBuffer is read-only!"),
            Arguments.of("RunAlg short", call(() -> ZelDeinterlaceJAPI.RunAlg(shortOne, 3, 4, 0)),
                DEINTERLACE + tooSmall),
            Arguments.of("RunAlg position pushes the frame past the limit",
                call(() -> ZelDeinterlaceJAPI.RunAlg(DirectFrames.filled(24).position(2), 3, 4, 0, -1)),
                DEINTERLACE
                    + "The ByteBuffer of 24 bytes is too small for 3 x 4 pixels (24 bytes from its position 2)!"),
            Arguments.of("WriteFile limit below the frame's end",
                call(() -> ZelTiffFileJAPI.WriteFile(file, DirectFrames.filled(24).limit(23), 3, 4, 16)),
                TIFF + "WriteFile ): " + tooSmall),
            Arguments.of("RunAlg position at the limit",
                call(() -> ZelDeinterlaceJAPI.RunAlg(DirectFrames.filled(24).position(24), 1, 1, 0)),
                DEINTERLACE
                    + "The ByteBuffer of 24 bytes is too small for 1 x 1 pixels (2 bytes from its position 24)!"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusals")
    void refusedBuffersNameTheReasonAndChangeNothing(String name, NativeCall call, String expected) {
        assertRaises(expected, call);
        assertFalse(Files.exists(dir.resolve("refused.tif")), "no file is created for a refused buffer");
    }

    @Test
    void readIntoAShortBufferIsRefusedBeforeReading() throws Exception {
        String path = dir.resolve("short-read.tif").toString();
        ZelTiffFileJAPI.WriteFile(path, DirectFrames.of(DirectFrames.pattern(12)), 3, 4, 16);
        long handle = ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.READMODE);
        try {
            ByteBuffer out = DirectFrames.filled(23);
            assertRaises(
                TIFF + "Read ): The ByteBuffer of 23 bytes is too small for 3 x 4 pixels (24 bytes)!",
                () -> ZelTiffFileJAPI.Read(handle, out));
            assertEquals(0xA5A5, DirectFrames.pixels(out, 0, 1)[0], "the buffer is unchanged");
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
    }

    /**
     * One thread rewrites a handle with frames of 8 x 8 and 256 x 256 pixels while others read it
     * into buffers that hold the larger: each Read copies exactly the frame it read, never bytes
     * past it.
     */
    @Test
    void readsIntoBuffersWhileAnotherThreadRewritesCopyOneWholeFrame() throws Exception {
        String path = dir.resolve("rewritten.tif").toString();
        int[] small = DirectFrames.pattern(8 * 8);
        for (int i = 0; i < small.length; ++i) {
            small[i] ^= 0x5555;  // unlike the start of the large frame
        }
        ByteBuffer smallFrame = DirectFrames.of(small);
        ByteBuffer largeFrame = DirectFrames.of(DirectFrames.pattern(256 * 256));
        ByteBuffer untouched = DirectFrames.filled(256 * 256 * 2);
        long handle = ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.WRITEMODE);
        ExecutorService pool = Executors.newFixedThreadPool(7);
        try {
            ZelTiffFileJAPI.Write(handle, smallFrame, 8, 8, 16);
            AtomicBoolean done = new AtomicBoolean();
            AtomicInteger reads = new AtomicInteger();
            Future<?> writer = pool.submit(() -> {
                try {
                    for (int k = 0; reads.get() < 20000; ++k) {
                        if (k % 2 == 0) {
                            ZelTiffFileJAPI.Write(handle, largeFrame, 256, 256, 16);
                        } else {
                            ZelTiffFileJAPI.Write(handle, smallFrame, 8, 8, 16);
                        }
                    }
                } finally {
                    done.set(true);
                }
                return null;
            });
            List<Future<String>> readers = new ArrayList<>();
            for (int t = 0; t < 6; ++t) {
                readers.add(pool.submit(() -> {
                    ByteBuffer out = ByteBuffer.allocateDirect(256 * 256 * 2);
                    int mine = 0;
                    int wrong = 0;
                    while (!done.get()) {
                        out.clear();
                        out.put(untouched.duplicate()).clear();
                        ZelTiffFileJAPI.Read(handle, out);
                        ++mine;
                        reads.incrementAndGet();
                        boolean isLarge = out.equals(largeFrame.duplicate());
                        boolean isSmall = out.duplicate().limit(128).equals(smallFrame.duplicate())
                            && out.duplicate().position(128).equals(untouched.duplicate().position(128));
                        if (!isLarge && !isSmall) {
                            ++wrong;
                        }
                    }
                    return wrong == 0 ? "" : wrong + " of " + mine + " reads copied no whole frame; ";
                }));
            }
            writer.get(120, TimeUnit.SECONDS);
            StringBuilder wrong = new StringBuilder();
            for (Future<String> reader : readers) {
                wrong.append(reader.get(120, TimeUnit.SECONDS));
            }
            assertEquals("", wrong.toString());
        } finally {
            pool.shutdownNow();
            ZelTiffFileJAPI.Close(handle);
        }
    }
}
