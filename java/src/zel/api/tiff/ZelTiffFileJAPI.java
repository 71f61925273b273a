package zel.api.tiff;

import java.nio.ByteBuffer;
import zel.api.NativeLoader;

/**
 * TIFF files of the Zel camera SDK, for Java: write a frame in one call, or open or create a file,
 * keep it open under a handle, ask it for its size and depth, write it, read its pixels and close
 * it.
 *
 * <p>Pixel data stays in native memory, one unsigned 16-bit value per pixel in the machine's byte
 * order, row after row with the top row first. Each method that takes pixels comes in two forms:
 * one takes a direct {@link ByteBuffer} (from {@link ByteBuffer#allocateDirect}); the other takes a
 * raw address in a {@code long}, which cannot be checked. The pixels of a buffer start at its
 * {@link java.nio.Buffer#position() position} and must end by its {@link java.nio.Buffer#limit()
 * limit}, as for java.nio's own bulk operations, so that a wrong size is an exception; the
 * position and limit are left as they are (a buffer filled with relative {@code put} calls is
 * {@link java.nio.Buffer#flip() flipped} first). To fill or read it through {@code putShort},
 * {@code getShort} or {@code asShortBuffer}, set its order to {@link
 * java.nio.ByteOrder#nativeOrder()} first. An address returned by {@link #Read(long)} can also be given to {@code
 * ZelDisplayJAPI.DisplayImage} and {@code ZelDeinterlaceJAPI.RunAlg}.
 *
 * <p>Row order: the first row of a buffer (its first {@code cols} pixels) is the top row of the
 * TIFF image (Orientation top-left), as every TIFF viewer shows it, and {@link #Read(long)} gives
 * the top row of a file first. SAOImage DS9, like every FITS tool, draws the first row at the
 * bottom, so a frame shown through {@code ZelDisplayJAPI.DisplayImage} appears upside down beside
 * its TIFF file; send DS9 {@code "orient y"} to see it as TIFF viewers do. A frame held in FITS
 * order (first row at the bottom, as from nom.tam.fits or astropy) is written upside down unless
 * its rows are reversed first.
 *
 * <p>Files read: greyscale (one sample, 8 or 16 bits; MinIsWhite inverted), RGB (the red sample),
 * RGB or grey with extra samples such as alpha (the first sample), and JPEG YCbCr (turned into
 * RGB, the red sample), in any strip or tile layout libtiff decodes. Signed or floating-point
 * samples, other colour spaces and old-style JPEG are refused, the message naming what the file
 * holds.
 *
 * <p>Every file written carries Software ("Zel SDK &lt;version&gt;"), DateTime (the time of the
 * write in UTC, "YYYY:MM:DD HH:MM:SS") and, if set with {@link #SetDescription}, an
 * ImageDescription.
 *
 * <p>Every failure arrives as a {@link java.lang.Exception} whose message reads
 * {@code "( ZelTiffFileJAPI::<method> ): <reason>"}.
 *
 * <p>Threads: every method may be called from any thread. Calls on one handle may come from
 * several threads at once; the native library runs them one after the other, while calls on
 * different handles run in parallel. Calls already running on a handle when another thread closes
 * it finish normally, and the file is closed when the last of them ends; later calls with the
 * handle fail as for any closed handle.
 *
 * <p>The address that {@link #Read(long)} returns belongs to its handle and is freed by the next {@code
 * Read} of that handle, from whichever thread, or by its {@link #Close}. Threads that share a handle
 * must therefore agree among themselves when a returned address is no longer used (for instance by
 * leaving all Reads of a handle to one thread); a thread that needs its pixels to stay valid while
 * other threads read the same file can open the file under a handle of its own.
 *
 * <p>The class loads its native library {@code ZelTiffFileJAPI} when it is first used (see {@link
 * zel.api.NativeLoader} for where from), and sets the constants below.
 */
public final class ZelTiffFileJAPI {
    /** Open mode of {@link #Create}: open an existing file for reading (0). */
    public static int READMODE;
    /** Open mode of {@link #Create}: create a file, or empty an existing one (1). */
    public static int WRITEMODE;
    /** Bits per sample: 8, keeping the upper byte of each pixel. */
    public static int BPP8;
    /** Bits per sample: 16. */
    public static int BPP16;

    private static final String LIBRARY = "ZelTiffFileJAPI";

    static {
        NativeLoader.load(LIBRARY, ZelTiffFileJAPI.class);
        try {
            GetAPIConstants();
        } catch (Exception e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    private ZelTiffFileJAPI() {}

    /**
     * Sets {@link #READMODE}, {@link #WRITEMODE}, {@link #BPP8} and {@link #BPP16} to the values of
     * the native library. Done when the class is loaded; may be called again.
     *
     * @throws Exception when the class lacks one of the fields
     */
    public static native void GetAPIConstants() throws Exception;

    /**
     * Opens ({@link #READMODE}) or creates (any other mode) a TIFF file and keeps it open.
     *
     * @param filename the file's name
     * @param mode {@link #READMODE} or {@link #WRITEMODE}
     * @return the file's handle, never 0, valid until {@link #Close}
     * @throws Exception when the name is null or the file cannot be opened or created
     */
    public static native long Create(String filename, int mode) throws Exception;

    /**
     * Writes an image to a new file in one call: on return the file is complete and closed.
     *
     * @param filename the file's name; an existing file is replaced
     * @param buffer address of rows x cols unsigned 16-bit pixels
     * @param rows row count
     * @param cols column count
     * @param bpp {@link #BPP8} or {@link #BPP16}
     * @throws Exception when the name or buffer is null, or the image cannot be written
     */
    public static native void WriteFile(String filename, long buffer, int rows, int cols, int bpp)
        throws Exception;

    /**
     * Writes an image held in a direct buffer to a new file in one call: on return the file is
     * complete and closed.
     *
     * @param filename the file's name; an existing file is replaced
     * @param buffer a direct buffer whose rows x cols x 2 bytes from its position are the pixels
     * @param rows row count
     * @param cols column count
     * @param bpp {@link #BPP8} or {@link #BPP16}
     * @throws Exception when the name or buffer is null, the buffer is not direct or holds fewer
     *     than rows x cols x 2 bytes between its position and its limit, or the image cannot be
     *     written
     */
    public static void WriteFile(String filename, ByteBuffer buffer, int rows, int cols, int bpp)
        throws Exception {
        WriteFileBuffer(filename, buffer, rows, cols, bpp);
    }

    /**
     * Closes the file and frees its pixel buffer. A handle that is already closed is ignored.
     *
     * <p>Do not use a handle after closing it: a handle is the address of the native file object,
     * so a later {@link #Create} may return the same value for another file.
     *
     * @param handle a handle from {@link #Create}
     * @throws Exception when the handle is 0
     */
    public static native void Close(long handle) throws Exception;

    /**
     * @param handle an open handle
     * @return the image's row count (0 while unset)
     * @throws Exception when the handle is not open
     */
    public static native int GetRows(long handle) throws Exception;

    /**
     * @param handle an open handle
     * @return the image's column count (0 while unset)
     * @throws Exception when the handle is not open
     */
    public static native int GetCols(long handle) throws Exception;

    /**
     * @param handle an open handle
     * @return the image's bits per sample (0 while unset)
     * @throws Exception when the handle is not open
     */
    public static native int GetBpp(long handle) throws Exception;

    /**
     * Writes an image into a file created with {@link #WRITEMODE}; the file is complete on disk
     * after {@link #Close}.
     *
     * @param handle an open handle
     * @param buffer address of rows x cols unsigned 16-bit pixels
     * @param rows row count
     * @param cols column count
     * @param bpp {@link #BPP8} or {@link #BPP16}
     * @throws Exception when the buffer is null, the handle is not open, or the write fails
     */
    public static native void Write(long handle, long buffer, int rows, int cols, int bpp) throws Exception;

    /**
     * Writes an image held in a direct buffer into a file created with {@link #WRITEMODE}; the
     * file is complete on disk after {@link #Close}.
     *
     * @param handle an open handle
     * @param buffer a direct buffer whose rows x cols x 2 bytes from its position are the pixels
     * @param rows row count
     * @param cols column count
     * @param bpp {@link #BPP8} or {@link #BPP16}
     * @throws Exception when the buffer is null, not direct or holds fewer than rows x cols x 2
     *     bytes between its position and its limit, the handle is not open, or the write fails
     */
    public static void Write(long handle, ByteBuffer buffer, int rows, int cols, int bpp) throws Exception {
        WriteBuffer(handle, buffer, rows, cols, bpp);
    }

    /**
     * Reads the whole image, one unsigned 16-bit value per pixel (8-bit samples in the upper byte).
     *
     * @param handle an open handle
     * @return the address of the pixels; it belongs to the file and is valid until the next
     *     {@code Read} of this handle (on any thread) or its {@link #Close}. Never free it.
     * @throws Exception when the handle is not open or the image cannot be read
     */
    public static native long Read(long handle) throws Exception;

    /**
     * Reads the whole image into the caller's buffer, one unsigned 16-bit value per pixel (8-bit
     * samples in the upper byte), rows x cols x 2 bytes from its position, where rows and cols are
     * the size of the image this call read ({@link #GetRows} x {@link #GetCols} unless another thread
     * writes the handle meanwhile; the copy never goes past the image it read or the buffer's limit).
     * The pixels are the caller's: no other thread's call on the handle changes them, and the address
     * that {@link #Read(long)} gave before stays valid.
     *
     * @param handle an open handle
     * @param buffer a direct, writable buffer with at least rows x cols x 2 bytes between its
     *     position and its limit
     * @throws Exception when the buffer is null, not direct, read-only or too small for the image,
     *     the handle is not open, or the image cannot be read; the buffer is then unchanged
     */
    public static void Read(long handle, ByteBuffer buffer) throws Exception {
        ReadBuffer(handle, buffer);
    }

    /**
     * Writes an image into a file created with {@link #WRITEMODE} as a greyscale image of one
     * sample per pixel (MinIsBlack): a third of the bytes of {@link #Write(long, long, int, int,
     * int)}'s RGB file. The file is complete on disk after {@link #Close}.
     *
     * @param handle an open handle
     * @param buffer address of rows x cols unsigned 16-bit pixels
     * @param rows row count
     * @param cols column count
     * @param bpp {@link #BPP8} (the upper byte of each pixel) or {@link #BPP16}
     * @throws Exception when the buffer is null, the handle is not open, or the write fails
     */
    public static native void WriteMono(long handle, long buffer, int rows, int cols, int bpp)
        throws Exception;

    /**
     * {@link #WriteMono(long, long, int, int, int)} of an image held in a direct buffer, whose rows x
     * cols x 2 bytes from its position are the pixels.
     *
     * @param handle an open handle
     * @param buffer a direct buffer of at least rows x cols x 2 bytes between its position and its
     *     limit
     * @param rows row count
     * @param cols column count
     * @param bpp {@link #BPP8} or {@link #BPP16}
     * @throws Exception when the buffer is null, not direct or too small, the handle is not open, or
     *     the write fails
     */
    public static void WriteMono(long handle, ByteBuffer buffer, int rows, int cols, int bpp)
        throws Exception {
        WriteMonoBuffer(handle, buffer, rows, cols, bpp);
    }

    /**
     * Writes an image to a new file in one call as a greyscale image of one sample per pixel: on
     * return the file is complete and closed.
     *
     * @param filename the file's name; an existing file is replaced
     * @param buffer address of rows x cols unsigned 16-bit pixels
     * @param rows row count
     * @param cols column count
     * @param bpp {@link #BPP8} or {@link #BPP16}
     * @throws Exception when the name or buffer is null, or the image cannot be written
     */
    public static native void WriteFileMono(String filename, long buffer, int rows, int cols, int bpp)
        throws Exception;

    /**
     * {@link #WriteFileMono(String, long, int, int, int)} of an image held in a direct buffer.
     *
     * @param filename the file's name; an existing file is replaced
     * @param buffer a direct buffer of at least rows x cols x 2 bytes between its position and its
     *     limit
     * @param rows row count
     * @param cols column count
     * @param bpp {@link #BPP8} or {@link #BPP16}
     * @throws Exception when the name or buffer is null, the buffer is not direct or too small, or
     *     the image cannot be written
     */
    public static void WriteFileMono(String filename, ByteBuffer buffer, int rows, int cols, int bpp)
        throws Exception {
        WriteFileMonoBuffer(filename, buffer, rows, cols, bpp);
    }

    /**
     * Sets the ImageDescription of the next writes of the file, for instance FITS-style cards one
     * per line ({@code "EXPTIME = 30.0\nDATE-OBS= '2026-12-21T03:00:00'"}). It is stored as TIFF
     * ASCII: characters 1 to 127 only, at most 1,048,576 of them; other text is refused and changes
     * nothing. It applies until set again; null or "" writes none.
     *
     * @param handle an open handle
     * @param description the text, or null
     * @throws Exception when the handle is not open or the text is refused
     */
    public static native void SetDescription(long handle, String description) throws Exception;

    /**
     * @param handle an open handle
     * @return the ImageDescription of the file's image (of a file read, or of the last write of a
     *     file created), "" when it has none
     * @throws Exception when the handle is not open
     */
    public static native String GetDescription(long handle) throws Exception;

    /**
     * @param handle an open handle
     * @return the Software of the file's image ("Zel SDK &lt;version&gt;" for the SDK's files), ""
     *     when it has none
     * @throws Exception when the handle is not open
     */
    public static native String GetSoftware(long handle) throws Exception;

    /**
     * @param handle an open handle
     * @return the DateTime of the file's image, "YYYY:MM:DD HH:MM:SS" (UTC for the SDK's files), ""
     *     when it has none
     * @throws Exception when the handle is not open
     */
    public static native String GetDateTime(long handle) throws Exception;

    // The buffer forms' natives, named apart from the address forms so that the VM binds each
    // overload to its own function.
    private static native void WriteFileBuffer(
        String filename, ByteBuffer buffer, int rows, int cols, int bpp) throws Exception;

    private static native void WriteBuffer(long handle, ByteBuffer buffer, int rows, int cols, int bpp)
        throws Exception;

    private static native void ReadBuffer(long handle, ByteBuffer buffer) throws Exception;

    private static native void WriteMonoBuffer(long handle, ByteBuffer buffer, int rows, int cols, int bpp)
        throws Exception;

    private static native void WriteFileMonoBuffer(
        String filename, ByteBuffer buffer, int rows, int cols, int bpp) throws Exception;
}
