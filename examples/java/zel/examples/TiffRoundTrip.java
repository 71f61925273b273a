package zel.examples;

import java.lang.reflect.Field;
import java.lang.reflect.Method;
import zel.api.tiff.ZelTiffFileJAPI;

/**
 * Saves a small 16-bit camera frame as a TIFF file through the Java binding, reads it back and
 * checks every pixel.
 *
 * <pre>
 * java -Djava.library.path=&lt;dir of libZelTiffFileJAPI.so&gt; -cp zel-api.jar:zel-example-java.jar \
 *     zel.examples.TiffRoundTrip [FILE.tif]
 * </pre>
 *
 * <p>Frames live in native memory and are passed by address. This example allocates its frame with
 * sun.misc.Unsafe (module jdk.unsupported), which a camera program would get from its frame
 * grabber instead.
 */
public final class TiffRoundTrip {
    private TiffRoundTrip() {}

    /** The few native memory operations the example needs. */
    private static final class NativeFrame implements AutoCloseable {
        private static final Object UNSAFE;
        private static final Method ALLOCATE;
        private static final Method FREE;
        private static final Method PUT_SHORT;
        private static final Method GET_SHORT;

        static {
            try {
                Class<?> unsafeClass = Class.forName("sun.misc.Unsafe");
                Field field = unsafeClass.getDeclaredField("theUnsafe");
                field.setAccessible(true);
                UNSAFE = field.get(null);
                ALLOCATE = unsafeClass.getMethod("allocateMemory", long.class);
                FREE = unsafeClass.getMethod("freeMemory", long.class);
                PUT_SHORT = unsafeClass.getMethod("putShort", long.class, short.class);
                GET_SHORT = unsafeClass.getMethod("getShort", long.class);
            } catch (ReflectiveOperationException e) {
                throw new ExceptionInInitializerError(e);
            }
        }

        final long address;

        NativeFrame(int pixels) throws ReflectiveOperationException {
            address = (Long) ALLOCATE.invoke(UNSAFE, 2L * pixels);
        }

        static void put(long address, int index, int value) throws ReflectiveOperationException {
            PUT_SHORT.invoke(UNSAFE, address + 2L * index, (short) value);
        }

        static int get(long address, int index) throws ReflectiveOperationException {
            return Short.toUnsignedInt((Short) GET_SHORT.invoke(UNSAFE, address + 2L * index));
        }

        @Override
        public void close() throws ReflectiveOperationException {
            FREE.invoke(UNSAFE, address);
        }
    }

    public static void main(String[] args) throws Exception {
        String path = args.length > 0 ? args[0] : "java-roundtrip.tif";
        final int rows = 120;
        final int cols = 160;

        try (NativeFrame frame = new NativeFrame(rows * cols)) {
            // A gradient over the whole 16-bit range with a saturated spot in the middle.
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < cols; ++c) {
                    boolean spot = Math.abs(r - rows / 2) < 3 && Math.abs(c - cols / 2) < 3;
                    NativeFrame.put(frame.address, r * cols + c, spot ? 65535 : (r * cols + c) * 3 % 65536);
                }
            }

            // One call writes the whole file; it is complete and closed on return.
            ZelTiffFileJAPI.WriteFile(path, frame.address, rows, cols, ZelTiffFileJAPI.BPP16);

            long handle = ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.READMODE);
            try {
                int readRows = ZelTiffFileJAPI.GetRows(handle);
                int readCols = ZelTiffFileJAPI.GetCols(handle);
                int bpp = ZelTiffFileJAPI.GetBpp(handle);
                System.out.println(
                    "Read " + path + ": " + readRows + " x " + readCols + ", " + bpp + " bits");
                if (readRows != rows || readCols != cols || bpp != ZelTiffFileJAPI.BPP16) {
                    throw new IllegalStateException("the file does not have the size and depth written");
                }
                // The pixels belong to the open file: use them before Close.
                long pixels = ZelTiffFileJAPI.Read(handle);
                int differences = 0;
                for (int i = 0; i < rows * cols; ++i) {
                    if (NativeFrame.get(pixels, i) != NativeFrame.get(frame.address, i)) {
                        ++differences;
                    }
                }
                if (differences != 0) {
                    throw new IllegalStateException(differences + " pixels differ from the frame written");
                }
                System.out.println("All " + rows * cols + " pixels match the frame written");
            } finally {
                ZelTiffFileJAPI.Close(handle);
            }
        } catch (Exception e) {
            // Native failures arrive as java.lang.Exception: "( ZelTiffFileJAPI::<method> ): <reason>"
            System.err.println("Round trip failed: " + e.getMessage());
            System.exit(1);
        }
    }
}
