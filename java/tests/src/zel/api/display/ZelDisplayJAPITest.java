package zel.api.display;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static zel.api.test.Natives.assertRaises;

import java.nio.ByteBuffer;
import org.junit.jupiter.api.Test;
import zel.api.test.DirectFrames;
import zel.api.test.NativeMemory;

/**
 * The display binding's order of steps, in a JVM whose PATH holds neither the viewer nor the XPA
 * tools, so that each viewer command that is really sent fails and names itself.
 */
class ZelDisplayJAPITest {
    private static final String PREFIX = "( ZelDisplayJAPI::";
    private static final String NOT_FOUND = " (No such file or directory)";

    private static String failedToRun(String command) {
        return "( CZelDisplay::RunProcess() ): Failed to run \"" + command + "\"! Verify path!" + NOT_FOUND;
    }

    @Test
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
}
