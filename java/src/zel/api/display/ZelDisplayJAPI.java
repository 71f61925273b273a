package zel.api.display;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import zel.api.NativeLoader;

/**
 * The SAOImage DS9 viewer of the Zel camera SDK, for Java: start it, show frames in it, close it.
 *
 * <p>All calls share one viewer object, made on first use. It drives the viewer of the XPA access
 * point {@code ds9}, or of the name given to {@link #SetName}. A frame is given as the address of
 * rows x cols unsigned 16-bit pixels in native memory, row after row with the top row first, for
 * instance the address returned by {@code ZelTiffFileJAPI.Read}; frames of signed 32-bit integers
 * or 32-bit floats are given in direct {@link IntBuffer}s and {@link FloatBuffer}s. DS9 draws the
 * first row at the bottom of its window; {@code Set("orient y")} puts it at the top.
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
     * XPA access point ({@code ds9}, or the name given to {@link #SetName}), which takes about a
     * second or two, and at most 30 seconds. A viewer that already answers on that name is used as
     * it is: a second call starts no second viewer.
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
     * Clears all frames of the viewer and shows a frame of signed 32-bit integers (DS9's bitpix
     * 32), such as the differences of correlated double sampling.
     *
     * @param buffer a direct buffer in the machine's byte order (for instance {@code
     *     ByteBuffer.allocateDirect(rows * cols * 4).order(ByteOrder.nativeOrder()).asIntBuffer()})
     *     whose values from its position on are the pixels, rows x cols of them, top row first; its
     *     position and limit are not changed
     * @param rows row count
     * @param cols column count
     * @throws Exception when the buffer is null, not direct, not in the machine's byte order or
     *     holds fewer than rows x cols values between its position and its limit, when a size is
     *     below 1, or when a viewer command fails
     */
    public static void DisplayImage(IntBuffer buffer, int rows, int cols) throws Exception {
        if (buffer != null && buffer.order() != ByteOrder.nativeOrder()) {
            throw new Exception(
                "( ZelDisplayJAPI::DisplayImage ): The IntBuffer is not in the machine's byte "
                + "order (ByteOrder.nativeOrder())!");
        }
        DisplayImageInt32(buffer, rows, cols);
    }

    /**
     * Clears all frames of the viewer and shows a frame of 32-bit floats (DS9's bitpix -32), such
     * as a stacked frame.
     *
     * @param buffer a direct buffer in the machine's byte order (for instance {@code
     *     ByteBuffer.allocateDirect(rows * cols * 4).order(ByteOrder.nativeOrder()).asFloatBuffer()})
     *     whose values from its position on are the pixels, rows x cols of them, top row first; its
     *     position and limit are not changed
     * @param rows row count
     * @param cols column count
     * @throws Exception as {@link #DisplayImage(IntBuffer, int, int)}
     */
    public static void DisplayImage(FloatBuffer buffer, int rows, int cols) throws Exception {
        if (buffer != null && buffer.order() != ByteOrder.nativeOrder()) {
            throw new Exception(
                "( ZelDisplayJAPI::DisplayImage ): The FloatBuffer is not in the machine's byte "
                + "order (ByteOrder.nativeOrder())!");
        }
        DisplayImageFloat(buffer, rows, cols);
    }

    private static native void DisplayImageInt32(IntBuffer buffer, int rows, int cols) throws Exception;

    private static native void DisplayImageFloat(FloatBuffer buffer, int rows, int cols) throws Exception;

    /**
     * Clears one frame of the viewer, or all of them.
     *
     * @param frame the frame number, or 0 or less for all frames
     * @throws Exception when the XPA tool cannot be started or reports a failure
     */
    public static native void Clear(int frame) throws Exception;

    /**
     * Loads a FITS file into the viewer. The path may end in an extension or filter in brackets,
     * as DS9 takes them: {@code "a.fits[1]"}, {@code "a.fits[SCI]"}, {@code "a.fits[SCI,2]"}
     * (letters, digits and {@code _ , . : + - =} inside each pair).
     *
     * @param path the file's path
     * @throws Exception when the path is null, holds characters DS9 would not take as part of a
     *     file name ({@code { } " ;}, a control character, brackets other than the trailing ones,
     *     a leading {@code |}), or when a viewer command fails (DS9's message when it cannot load
     *     the file)
     */
    public static native void ShowFits(String path) throws Exception;

    /**
     * Asks the viewer, as {@code xpaget} does: one run of {@code xpaget <name> <command>}, for
     * example {@code "scale mode"}, {@code "crosshair"}, {@code "frame"} or {@code "data image 10
     * 20 2 2 yes"}.
     *
     * @param command what to ask, as DS9's XPA documentation gives it
     * @return the viewer's answer, without its final line end (an answer of several lines keeps the
     *     line ends inside it)
     * @throws Exception when the command is null or holds a control character, when the XPA tool
     *     cannot be started, reports a failure (DS9's message for a command it rejects) or is still
     *     running after five seconds, or when the answer is longer than 16 MiB
     */
    public static native String Get(String command) throws Exception;

    /**
     * Drives the viewer of another XPA access point name from the next call on, so that several
     * programs on one machine each have a viewer of their own: {@link #LaunchDisplay} then starts
     * {@code ds9 -title <name>}, and every command targets that name. The default is {@code ds9}.
     *
     * @param name 1 to 64 letters, digits, {@code _}, {@code -} or {@code .}, starting with a letter
     * @throws Exception when the name is null or not such a name (the name before is kept)
     */
    public static native void SetName(String name) throws Exception;

    /**
     * Sends a command of the caller's own to the viewer, as if it were typed at DS9's XPA access
     * point: one run of {@code xpaset -p <name>} with the command as its one last argument, exactly as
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
