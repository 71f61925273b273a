package zel.api.display;

import java.nio.ByteBuffer;
import zel.api.NativeLibraryError;

/**
 * The SAOImage DS9 viewer of the Zel camera SDK, for Java: start it, show frames in it, close it.
 *
 * <p>All calls share one viewer object, made on first use. A frame is given as the address of
 * rows x cols unsigned 16-bit pixels in native memory, row after row with the top row first, for
 * instance the address returned by {@code ZelTiffFileJAPI.Read}.
 *
 * <p>Every failure arrives as a {@link java.lang.Exception} whose message reads
 * {@code "( ZelDisplayJAPI::<method> ): <reason>"}. The class loads its native library
 * {@code ZelDisplayJAPI} from {@code java.library.path} when it is first used.
 */
public final class ZelDisplayJAPI {
    private static final String LIBRARY = "ZelDisplayJAPI";

    static {
        try {
            System.loadLibrary(LIBRARY);
        } catch (UnsatisfiedLinkError e) {
            throw NativeLibraryError.of(LIBRARY, ZelDisplayJAPI.class, e);
        }
    }

    private ZelDisplayJAPI() {}

    /**
     * Starts the viewer and sets its region shape to box. Blocks for up to five seconds while the
     * viewer comes up. A second call starts another viewer.
     *
     * @throws Exception when the viewer or the XPA tool cannot be started
     */
    public static native void LaunchDisplay() throws Exception;

    /**
     * Clears all frames of the viewer and shows the image.
     *
     * @param buffer address of rows x cols unsigned 16-bit pixels
     * @param rows row count
     * @param cols column count
     * @throws Exception when the buffer is null or a viewer command fails
     */
    public static native void DisplayImage(long buffer, int rows, int cols) throws Exception;

    /**
     * Clears all frames of the viewer and shows the image held in a direct buffer.
     *
     * @param buffer a direct buffer whose first rows x cols x 2 bytes are the pixels, unsigned
     *     16-bit values in the machine's byte order (see {@link java.nio.ByteOrder#nativeOrder()})
     * @param rows row count
     * @param cols column count
     * @throws Exception when the buffer is null, not direct or holds fewer than rows x cols x 2
     *     bytes, or a viewer command fails
     */
    public static void DisplayImage(ByteBuffer buffer, int rows, int cols) throws Exception {
        DisplayImageBuffer(buffer, rows, cols);
    }

    // Named apart from DisplayImage(long, ...) so that the VM binds each overload to its own function.
    private static native void DisplayImageBuffer(ByteBuffer buffer, int rows, int cols) throws Exception;

    /**
     * Asks the viewer to exit. Does nothing when no viewer call was made before.
     *
     * @throws Exception when the XPA tool cannot be started
     */
    public static native void TerminateDisplay() throws Exception;
}
