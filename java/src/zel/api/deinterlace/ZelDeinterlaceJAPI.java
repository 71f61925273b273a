package zel.api.deinterlace;

import java.nio.ByteBuffer;
import zel.api.NativeLoader;

/**
 * The deinterlacer of the Zel camera SDK, for Java: reorders, in place, a raw readout of a
 * multi-output detector (unsigned 16-bit pixels in native memory) into image order.
 *
 * <p>All calls share one deinterlacer object, made on first use, so the custom algorithm library
 * found by {@link #GetCustomAlgorithms} stays loaded for later {@code RunAlg} calls with
 * {@link #DEINTERLACE_CUSTOM}.
 *
 * <p>A frame is given either as a direct {@link ByteBuffer} (from {@link
 * ByteBuffer#allocateDirect}) or as a raw address in a {@code long}, which cannot be checked.
 * Pixels are unsigned 16-bit values in the machine's byte order (see {@link
 * java.nio.ByteOrder#nativeOrder()}). In a buffer the frame starts at the buffer's {@link
 * java.nio.Buffer#position() position} and must end by its {@link java.nio.Buffer#limit() limit},
 * as for java.nio's own bulk operations, so a frame too large for it is an exception; the
 * position and limit are left as they are. (A buffer filled with relative {@code put} calls is
 * {@link java.nio.Buffer#flip() flipped} first.) Only the address forms take a byte offset: the
 * buffer forms' {@code int}s after the size are always the algorithm and its argument.
 *
 * <p>Threads: {@code RunAlg} may be called from several threads at once, each on its own frame
 * (a custom algorithm is entered by one of them at a time, as custom libraries are promised);
 * {@link #GetCustomAlgorithms} loads a custom library while no {@code RunAlg} runs, waiting for
 * those in progress.
 *
 * <p>Every failure arrives as a {@link java.lang.Exception} whose message reads
 * {@code "( ZelDeinterlaceJAPI::<method> ): <reason>"}. The class loads its native library
 * {@code ZelDeinterlaceJAPI} when it is first used (see {@link zel.api.NativeLoader} for where
 * from), and sets the algorithm numbers below.
 */
public final class ZelDeinterlaceJAPI {
    /** No reordering (0). */
    public static int DEINTERLACE_NONE;
    /** Two outputs at opposite ends of the columns (1). */
    public static int DEINTERLACE_PARALLEL;
    /** Two outputs at the two ends of the serial register (2). */
    public static int DEINTERLACE_SERIAL;
    /** Four corner outputs of a CCD (3). */
    public static int DEINTERLACE_CCD_QUAD;
    /** Four quadrant outputs of an infrared array (4). */
    public static int DEINTERLACE_IR_QUAD;
    /** A reset read and a signal read of an IR quad frame in one buffer (5). */
    public static int DEINTERLACE_CDS_IR_QUAD;
    /** HAWAII-RG: vertical stripes read side by side; the argument is the channel count (6). */
    public static int DEINTERLACE_HAWAII_RG;
    /** STA1600: 16 outputs, eight on each of two edges (7). */
    public static int DEINTERLACE_STA1600;
    /** An algorithm of the loaded custom library; the argument is its id (8). */
    public static int DEINTERLACE_CUSTOM;

    private static final String LIBRARY = "ZelDeinterlaceJAPI";

    static {
        NativeLoader.load(LIBRARY, ZelDeinterlaceJAPI.class);
        try {
            GetAPIConstants();
        } catch (Exception e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    private ZelDeinterlaceJAPI() {}

    /**
     * Sets the nine {@code DEINTERLACE_*} fields to the algorithm numbers 0 to 8. Done when the
     * class is loaded; may be called again.
     *
     * @throws Exception when the class lacks one of the fields
     */
    public static native void GetAPIConstants() throws Exception;

    /**
     * Runs an algorithm that takes no argument.
     *
     * @param buffer address of the frame
     * @param rows row count
     * @param cols column count
     * @param alg algorithm number, one of the {@code DEINTERLACE_*} fields
     * @throws Exception when the buffer is null or the algorithm fails
     */
    public static native void RunAlg(long buffer, int rows, int cols, int alg) throws Exception;

    /**
     * Runs an algorithm that takes no argument over the frame at {@code buffer + offset} bytes.
     *
     * @param buffer base address
     * @param rows row count
     * @param cols column count
     * @param offset byte offset added to the address (not scaled by the pixel size)
     * @param alg algorithm number
     * @throws Exception when the resulting address is null or the algorithm fails
     */
    public static native void RunAlg(long buffer, int rows, int cols, int offset, int alg) throws Exception;

    /**
     * Runs an algorithm with its argument over the frame at {@code buffer + offset} bytes.
     *
     * @param buffer base address
     * @param rows row count
     * @param cols column count
     * @param offset byte offset added to the address (not scaled by the pixel size)
     * @param alg algorithm number
     * @param arg the algorithm's argument: the channel count for {@link #DEINTERLACE_HAWAII_RG},
     *     the custom algorithm's id for {@link #DEINTERLACE_CUSTOM}
     * @throws Exception when the resulting address is null or the algorithm fails
     */
    public static native void RunAlg(long buffer, int rows, int cols, int offset, int alg, int arg)
        throws Exception;

    /**
     * Loads the custom algorithm library at the path and lists its algorithms. The path reaches the
     * system as Java means it (UTF-16 on Windows, UTF-8 on Linux), whatever its characters.
     *
     * @param path the library's file path
     * @return the names of its algorithms in index order, or null when there is no file at the path
     *     or its library has no algorithms
     * @throws Exception when the path is null, when the file there cannot be loaded (the message
     *     ends with the system loader's reason) or is no custom algorithm library (the message says
     *     what it lacks), or when the library's table cannot be read
     */
    public static native String[] GetCustomAlgorithms(String path) throws Exception;

    /**
     * Runs an algorithm that takes no argument over a frame held in a direct buffer.
     *
     * @param buffer a direct, writable buffer whose rows x cols x 2 bytes from its position are
     *     the frame
     * @param rows row count
     * @param cols column count
     * @param alg algorithm number, one of the {@code DEINTERLACE_*} fields
     * @throws Exception when the buffer is null, not direct, read-only or holds fewer than rows x
     *     cols x 2 bytes between its position and its limit, or the algorithm fails
     */
    public static void RunAlg(ByteBuffer buffer, int rows, int cols, int alg) throws Exception {
        RunAlgBuffer(buffer, rows, cols, alg, -1);
    }

    /**
     * Runs an algorithm with its argument over a frame held in a direct buffer, for example
     * {@code RunAlg(buffer, rows, cols, DEINTERLACE_HAWAII_RG, 32)}. To run over a frame further
     * into the buffer, set the buffer's position to its first byte (or pass a {@link
     * ByteBuffer#slice() slice}).
     *
     * @param buffer a direct, writable buffer whose rows x cols x 2 bytes from its position are
     *     the frame
     * @param rows row count
     * @param cols column count
     * @param alg algorithm number
     * @param arg the algorithm's argument, as for {@link #RunAlg(long, int, int, int, int, int)}
     * @throws Exception when the buffer is null, not direct, read-only or holds fewer than rows x
     *     cols x 2 bytes between its position and its limit, or the algorithm fails
     */
    public static void RunAlg(ByteBuffer buffer, int rows, int cols, int alg, int arg) throws Exception {
        RunAlgBuffer(buffer, rows, cols, alg, arg);
    }

    // The buffer forms' native, named apart from the address forms so that the VM binds each
    // overload to its own function.
    private static native void RunAlgBuffer(ByteBuffer buffer, int rows, int cols, int alg, int arg)
        throws Exception;
}
