package zel.api.display;

import java.nio.ByteBuffer;
import zel.api.NativeLoader;

/**
 * The SAOImage DS9 viewer of the Zel camera SDK, for Java: start it, show frames in it, close it.
 *
 * <p>All calls share one viewer object, made on first use. A frame is given as the address of
 * rows x cols unsigned 16-bit pixels in native memory, row after row with the top row first, for
 * instance the address returned by {@code ZelTiffFileJAPI.Read}.
 *
 * <p>Threads: every method may be called from any thread. Calls on the shared viewer object run one
 * at a time: a call waits while another runs (a {@link #LaunchDisplay} holds the others back while
 * it waits for the viewer).
 *
 * <p>Every failure arrives as a {@link java.lang.Exception} whose message reads
 * {@code "( ZelDisplayJAPI::<method> ): <reason>"}. The class loads its native library
 * {@code ZelDisplayJAPI} when it is first used (see {@link zel.api.NativeLoader} for where from).
 */
public final class ZelDisplayJAPI {
    private static final String LIBRARY = "ZelDisplayJAPI";

    static {
        NativeLoader.load(LIBRARY, ZelDisplayJAPI.class);
    }

    private ZelDisplayJAPI() {}

    /**
     * Starts the viewer and sets its region shape to box. Blocks until the viewer answers on its
     * XPA access point {@code ds9}, which takes about a second or two, and at most 30 seconds. A
     * viewer that already answers is used as it is: a second call starts no second viewer.
     *
     * @throws Exception when the viewer or an XPA tool cannot be started, when the viewer ends or
     *     does not answer within 30 seconds (it is then ended), or when a viewer command fails
     */
    public static native void LaunchDisplay() throws Exception;

    /**
     * Clears all frames of the viewer and shows the image.
     *
     * @param buffer address of rows x cols unsigned 16-bit pixels
     * @param rows row count
     * @param cols column count
     * @throws Exception when the buffer is null or a viewer command fails (it cannot be started,
     *     reports a failure, does not take all the pixels or is still running after five seconds)
     */
    public static native void DisplayImage(long buffer, int rows, int cols) throws Exception;

    /**
     * Clears all frames of the viewer and shows the image held in a direct buffer.
     *
     * @param buffer a direct buffer whose rows x cols x 2 bytes from its {@link
     *     java.nio.Buffer#position() position} are the pixels, unsigned 16-bit values in the
     *     machine's byte order (see {@link java.nio.ByteOrder#nativeOrder()}); its position and
     *     limit are left as they are
     * @param rows row count
     * @param cols column count
     * @throws Exception when the buffer is null, not direct or holds fewer than rows x cols x 2
     *     bytes between its position and its limit, or a viewer command fails
     */
    public static void DisplayImage(ByteBuffer buffer, int rows, int cols) throws Exception {
        DisplayImageBuffer(buffer, rows, cols);
    }

    // Named apart from DisplayImage(long, ...) so that the VM binds each overload to its own function.
    private static native void DisplayImageBuffer(ByteBuffer buffer, int rows, int cols) throws Exception;

    /**
     * Sends a command of the caller's own to the viewer, as if it were typed at DS9's XPA access
     * point: one run of {@code xpaset -p ds9} with the command as its one last argument, exactly as
     * given (runs of blanks and quotes included), for example {@code "scale zscale"},
     * {@code "zoom to fit"} or {@code "cmap heat"}. Any character can be sent, on Windows too; what
     * the command does is DS9's business.
     *
     * @param command the command and its arguments, as DS9's XPA documentation gives them
     * @throws Exception when the command is null or contains a control character, when the XPA
     *     tool cannot be started, or when DS9 rejects the command (with DS9's message)
     */
    public static native void Set(String command) throws Exception;

    /**
     * Names the folder that holds the viewer and the XPA tools (for instance {@code
     * C:\SAOImageDS9}, where DS9 for Windows installs itself), looked in before {@code PATH} by
     * every later call. Without it the programs are found on {@code PATH} only, never in the current
     * folder or the program's own folder. A relative folder is taken from the current folder now;
     * an empty text goes back to {@code PATH} alone.
     *
     * @param folder the folder, any characters
     * @throws Exception when the folder is null
     */
    public static native void SetViewerFolder(String folder) throws Exception;

    /**
     * Asks the viewer to exit. Does nothing when no viewer call was made before.
     *
     * @throws Exception when the XPA tool cannot be started or reports a failure (no viewer
     *     answers, for instance)
     */
    public static native void TerminateDisplay() throws Exception;
}
