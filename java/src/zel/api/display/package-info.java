/**
 * The SAOImage DS9 viewer: {@link zel.api.display.ZelDisplayJAPI} starts DS9, shows frames in it
 * through the XPA tool {@code xpaset}, sends it any DS9 command and closes it. DS9 and the XPA
 * tools are found on the {@code PATH}.
 *
 * <p>Row order: a frame is sent as a DS9 array, row after row, with the top row of the camera
 * frame (row 0 of the buffer) first. DS9 draws an array's first row at the bottom of its window,
 * as it does for FITS images, so the frame appears upside down until DS9 is told to flip it:
 * {@code ZelDisplayJAPI.Set("orient y")} once after {@code LaunchDisplay} (the SDK itself sends
 * no orientation).
 *
 * <p>All calls share one viewer; they may come from any thread and run one at a time. The
 * caller's frame stays the caller's: it is read during the call and not kept.
 */
package zel.api.display;
