package zel.api.display;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static zel.api.test.Natives.assertRaises;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import zel.api.test.DirectFrames;
import zel.api.test.NativeMemory;

/**
 * The display binding's order of steps, in a JVM whose PATH holds neither the viewer nor the XPA
 * tools, so that each viewer command that is really sent fails and names itself.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class ZelDisplayJAPITest {
    private static final String PREFIX = "( ZelDisplayJAPI::";
    private static final String NOT_FOUND = " (No such file or directory)";

    private static String failedToRun(String command) {
        return "( CZelDisplay::RunProcess() ): Failed to run \"" + command + "\"! Verify path!" + NOT_FOUND;
    }

    @Test
    @Order(1) // first: it starts with no instance made
    void stepsInOrderWithoutAViewer() throws Exception {
        // Before any other call there is no instance: nothing is sent, nothing raised.
        assertDoesNotThrow(ZelDisplayJAPI::TerminateDisplay);

        // The null buffer is refused before any command (a command would fail here)...
        assertRaises(
            PREFIX + "DisplayImage ): Image buffer is NULL!", () -> ZelDisplayJAPI.DisplayImage(0, 2, 3));
        // ...but after the instance was made: now TerminateDisplay sends "exit".
        assertRaises(PREFIX + "TerminateDisplay ): " + failedToRun("xpaset -p ds9 exit"),
            ZelDisplayJAPI::TerminateDisplay);

        // The clear comes first; when it fails the show is not sent.
        try (NativeMemory frame = NativeMemory.pixels(6)) {
            assertRaises(PREFIX + "DisplayImage ): " + failedToRun("xpaset -p ds9 frame clear all"),
                () -> ZelDisplayJAPI.DisplayImage(frame.address, 2, 3));
        }

        // Launch first asks whether a viewer already answers.
        assertRaises(PREFIX + "LaunchDisplay ): ( CZelDisplay::Launch() ): Failed to run \"xpaaccess ds9\"! "
                + "Verify path!" + NOT_FOUND,
            ZelDisplayJAPI::LaunchDisplay);
        // A command of the caller's goes out as it stands; control characters and null are refused.
        assertRaises(PREFIX + "Set ): " + failedToRun("xpaset -p ds9 scale zscale"),
            () -> ZelDisplayJAPI.Set("scale zscale"));
        assertRaises(PREFIX + "Set ): ( CZelDisplay::Set() ): Refused the command: it contains the control "
                + "character 0x00 at offset 4!",
            () -> ZelDisplayJAPI.Set("zoom\u00002"));
        assertRaises(PREFIX + "Set ): ( CZelDisplay::Set() ): Refused the command: it contains the control "
                + "character 0x0A at offset 7!",
            () -> ZelDisplayJAPI.Set("cmap \u00e9\nexit")); // offsets count UTF-8 bytes: é is two
        assertRaises(PREFIX + "Set ): The command is null!", () -> ZelDisplayJAPI.Set(null));

        // A viewer folder, checked for null; one without the tools leaves each command naming itself.
        assertRaises(PREFIX + "SetViewerFolder ): The folder is null!", () -> ZelDisplayJAPI.SetViewerFolder(null));
        // a folder without the tools, named with characters beyond ASCII: the command still names itself
        ZelDisplayJAPI.SetViewerFolder(System.getProperty("java.io.tmpdir") + "/no such viewer \u00fc\u03a9");
        assertRaises(PREFIX + "Set ): " + failedToRun("xpaset -p ds9 zoom to fit"),
            () -> ZelDisplayJAPI.Set("zoom to fit"));
        ZelDisplayJAPI.SetViewerFolder("");

        // The instance stays usable after failures.
        assertRaises(PREFIX + "TerminateDisplay ): " + failedToRun("xpaset -p ds9 exit"),
            ZelDisplayJAPI::TerminateDisplay);

        // A direct ByteBuffer is checked first: heap and short buffers are refused before any
        // command; a buffer that holds the frame reaches the commands.
        assertRaises(PREFIX + "DisplayImage ): The ByteBuffer is not direct: its pixels must be in native "
                + "memory (ByteBuffer.allocateDirect)!",
            () -> ZelDisplayJAPI.DisplayImage(ByteBuffer.allocate(12), 2, 3));
        assertRaises(
            PREFIX + "DisplayImage ): The ByteBuffer of 11 bytes is too small for 2 x 3 pixels (12 bytes)!",
            () -> ZelDisplayJAPI.DisplayImage(DirectFrames.filled(11), 2, 3));
        assertRaises(PREFIX + "DisplayImage ): Image buffer is NULL!",
            () -> ZelDisplayJAPI.DisplayImage((ByteBuffer) null, 2, 3));
        assertRaises(PREFIX + "DisplayImage ): " + failedToRun("xpaset -p ds9 frame clear all"),
            () -> ZelDisplayJAPI.DisplayImage(DirectFrames.filled(12), 2, 3));
    }

    private static IntBuffer directInts(int count) {
        return ByteBuffer.allocateDirect(4 * count).order(ByteOrder.nativeOrder()).asIntBuffer();
    }

    private static FloatBuffer directFloats(int count) {
        return ByteBuffer.allocateDirect(4 * count).order(ByteOrder.nativeOrder()).asFloatBuffer();
    }

    @Test
    void clearShowFitsGetAndNamesReachTheirCommands() throws Exception {
        assertRaises(
            PREFIX + "Clear ): " + failedToRun("xpaset -p ds9 frame clear 3"), () -> ZelDisplayJAPI.Clear(3));
        assertRaises(PREFIX + "Clear ): " + failedToRun("xpaset -p ds9 frame clear all"),
            () -> ZelDisplayJAPI.Clear(0));
        assertRaises(PREFIX + "ShowFits ): " + failedToRun("xpaset -p ds9 file \"{/d/a b.fits[SCI,2]}\""),
            () -> ZelDisplayJAPI.ShowFits("/d/a b.fits[SCI,2]"));
        assertRaises(PREFIX
                + "ShowFits ): ( CZelDisplay::Show() ): Refused the FITS path: it contains the character "
                + "'}' at offset 9, which the viewer would not take as part of a file name!",
            () -> ZelDisplayJAPI.ShowFits("a.fits[1]}; exit"));
        assertRaises(PREFIX + "ShowFits ): The FITS path is null!", () -> ZelDisplayJAPI.ShowFits(null));
        assertRaises(PREFIX
                + "Get ): ( CZelDisplay::RunProcess() ): Failed to run \"xpaget ds9 scale mode\"! Verify "
                + "path!" + NOT_FOUND,
            () -> ZelDisplayJAPI.Get("scale mode"));
        assertRaises(PREFIX
                + "Get ): ( CZelDisplay::Get() ): Refused the command: it contains the control character "
                + "0x0A at offset 5!",
            () -> ZelDisplayJAPI.Get("frame\nexit"));
        assertRaises(PREFIX + "Get ): The command is null!", () -> ZelDisplayJAPI.Get(null));

        // A name of the caller's: refused ones keep the name before; a good one is used from then on.
        assertRaises(PREFIX
                + "SetName ): ( CZelDisplay::SetName() ): Refused the viewer name: it contains the "
                + "character '*' at offset 3; a viewer name is 1 to 64 letters, digits, '_', '-' or '.', "
                + "starting with a letter!",
            () -> ZelDisplayJAPI.SetName("cam*"));
        assertRaises(PREFIX + "SetName ): The name is null!", () -> ZelDisplayJAPI.SetName(null));
        try {
            ZelDisplayJAPI.SetName("cam1");
            assertRaises(PREFIX + "Clear ): " + failedToRun("xpaset -p cam1 frame clear all"),
                () -> ZelDisplayJAPI.Clear(-1));
            assertRaises(PREFIX
                    + "LaunchDisplay ): ( CZelDisplay::Launch() ): Failed to run \"xpaaccess cam1\"! "
                    + "Verify path!" + NOT_FOUND,
                ZelDisplayJAPI::LaunchDisplay);
        } finally {
            ZelDisplayJAPI.SetName("ds9");
        }
    }

    @Test
    void intAndFloatBuffersAreCheckedBeforeAnyCommand() throws Exception {
        String prefix = PREFIX + "DisplayImage ): ";
        assertRaises(
            prefix + "Image buffer is NULL!", () -> ZelDisplayJAPI.DisplayImage((IntBuffer) null, 2, 3));
        assertRaises(
            prefix + "Image buffer is NULL!", () -> ZelDisplayJAPI.DisplayImage((FloatBuffer) null, 2, 3));
        assertRaises(prefix + "The IntBuffer is not direct: its pixels must be in native memory "
                + "(ByteBuffer.allocateDirect(...).order(ByteOrder.nativeOrder()))!",
            () -> ZelDisplayJAPI.DisplayImage(IntBuffer.allocate(6), 2, 3));
        assertRaises(prefix + "The FloatBuffer is not direct: its pixels must be in native memory "
                + "(ByteBuffer.allocateDirect(...).order(ByteOrder.nativeOrder()))!",
            () -> ZelDisplayJAPI.DisplayImage(FloatBuffer.allocate(6), 2, 3));
        ByteOrder other = ByteOrder.nativeOrder() == ByteOrder.LITTLE_ENDIAN ? ByteOrder.BIG_ENDIAN
                                                                             : ByteOrder.LITTLE_ENDIAN;
        assertRaises(prefix + "The IntBuffer is not in the machine's byte order (ByteOrder.nativeOrder())!",
            ()
                -> ZelDisplayJAPI.DisplayImage(
                    ByteBuffer.allocateDirect(24).order(other).asIntBuffer(), 2, 3));
        assertRaises(prefix + "The IntBuffer holds 5 values from its position, too few for 2 x 3 pixels!",
            () -> ZelDisplayJAPI.DisplayImage(directInts(5), 2, 3));
        // the values are counted from the position to the limit
        IntBuffer moved = directInts(8);
        moved.position(3);
        assertRaises(prefix + "The IntBuffer holds 5 values from its position, too few for 2 x 3 pixels!",
            () -> ZelDisplayJAPI.DisplayImage(moved, 2, 3));
        FloatBuffer limited = directFloats(8);
        limited.limit(4);
        assertRaises(prefix + "The FloatBuffer holds 4 values from its position, too few for 1 x 6 pixels!",
            () -> ZelDisplayJAPI.DisplayImage(limited, 1, 6));
        // buffers that hold the frame reach the commands
        moved.position(2);
        assertRaises(prefix + failedToRun("xpaset -p ds9 frame clear all"),
            () -> ZelDisplayJAPI.DisplayImage(moved, 2, 3));
        assertRaises(prefix + failedToRun("xpaset -p ds9 frame clear all"),
            () -> ZelDisplayJAPI.DisplayImage(directFloats(6), 3, 2));
        assertEquals(2, moved.position(), "the buffer's position was changed");
    }
}
