/**
 * TIFF files of 16-bit camera frames: {@link zel.api.tiff.ZelTiffFileJAPI} writes a frame as an
 * uncompressed RGB TIFF file with three equal samples per pixel, at 16 or 8 bits, and reads such
 * files back into one unsigned 16-bit value per pixel.
 *
 * <p>Frames are row after row with the top row first, in native memory: a direct
 * {@link java.nio.ByteBuffer} in the machine's byte order, or an address in a {@code long}. Files
 * are opened under handles; the address that {@code Read(handle)} returns belongs to the handle and
 * stays valid until the next {@code Read} of that handle or its {@code Close}. Any thread may call;
 * calls on one handle run one at a time, different handles in parallel.
 */
package zel.api.tiff;
