package zel.examples;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.ShortBuffer;
import zel.api.tiff.ZelTiffFileJAPI;

/**
 * Saves a small 16-bit camera frame as a TIFF file through the Java binding, reads it back and
 * checks every pixel.
 *
 * <pre>
 * java -cp zel-api.jar:zel-example-java.jar zel.examples.TiffRoundTrip [FILE.tif]
 * </pre>
 *
 * <p>Frames live in native memory. Here they are direct ByteBuffers, in the machine's byte order,
 * which the binding checks against the frame's size; a camera program whose frame grabber gives
 * raw addresses passes those to the {@code long} forms of the same methods instead.
 */
public final class TiffRoundTrip {
    private TiffRoundTrip() {}

    /** A frame of rows x cols unsigned 16-bit pixels in native memory. */
    private static ByteBuffer newFrame(int rows, int cols) {
        return ByteBuffer.allocateDirect(rows * cols * 2).order(ByteOrder.nativeOrder());
    }

    public static void main(String[] args) throws Exception {
        String path = args.length > 0 ? args[0] : "java-roundtrip.tif";
        final int rows = 120;
        final int cols = 160;

        try {
            // A gradient over the whole 16-bit range with a saturated spot in the middle.
            ByteBuffer frame = newFrame(rows, cols);
            ShortBuffer pixels = frame.asShortBuffer();
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < cols; ++c) {
                    boolean spot = Math.abs(r - rows / 2) < 3 && Math.abs(c - cols / 2) < 3;
                    pixels.put(r * cols + c, (short) (spot ? 65535 : (r * cols + c) * 3 % 65536));
                }
            }

            // One call writes the whole file; it is complete and closed on return.
            ZelTiffFileJAPI.WriteFile(path, frame, rows, cols, ZelTiffFileJAPI.BPP16);

            long handle = ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.READMODE);
            ByteBuffer read;
            try {
                int readRows = ZelTiffFileJAPI.GetRows(handle);
                int readCols = ZelTiffFileJAPI.GetCols(handle);
                int bpp = ZelTiffFileJAPI.GetBpp(handle);
                System.out.println(
                    "Read " + path + ": " + readRows + " x " + readCols + ", " + bpp + " bits");
                if (readRows != rows || readCols != cols || bpp != ZelTiffFileJAPI.BPP16) {
                    throw new IllegalStateException("the file does not have the size and depth written");
                }
                // The pixels are copied into our own buffer: they stay ours after Close.
                read = newFrame(readRows, readCols);
                ZelTiffFileJAPI.Read(handle, read);
            } finally {
                ZelTiffFileJAPI.Close(handle);
            }
            ShortBuffer readPixels = read.asShortBuffer();
            int differences = 0;
            for (int i = 0; i < rows * cols; ++i) {
                if (readPixels.get(i) != pixels.get(i)) {
                    ++differences;
                }
            }
            if (differences != 0) {
                throw new IllegalStateException(differences + " pixels differ from the frame written");
            }
            System.out.println("All " + rows * cols + " pixels match the frame written");
        } catch (Exception e) {
            // Native failures arrive as java.lang.Exception: "( ZelTiffFileJAPI::<method> ): <reason>"
            System.err.println("Round trip failed: " + e.getMessage());
            System.exit(1);
        }
    }
}
