package zel.api.display;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;
import static zel.api.test.Natives.assertRaises;

import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;
import java.util.stream.Collectors;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.Test;
import zel.api.test.DirectFrames;
import zel.api.test.NativeMemory;

/**
 * DisplayImage against the real DS9. Runs in a JVM started inside a private X display and XPA
 * environment (DISPLAY, XPA_METHOD=local, XPA_TMPDIR), which the viewer and xpaset inherit.
 */
class Ds9DisplayTest {
    private static final long TIMEOUT_MS = 30_000;

    /** Ends every viewer (or xpa tool) this JVM started and left running, by its pid. */
    @AfterAll
    static void stopOurChildren() throws Exception {
        for (ProcessHandle child : ProcessHandle.current().children().collect(Collectors.toList())) {
            child.destroy();
            try {
                child.onExit().get(5, TimeUnit.SECONDS);
            } catch (java.util.concurrent.TimeoutException e) {
                child.destroyForcibly();
            }
        }
    }

    /** Output of one xpaget run, or null when it failed (no viewer answering yet). */
    private static String xpaget(String... args) throws Exception {
        return xpagetOf("ds9", args);
    }

    private static String xpagetOf(String name, String... args) throws Exception {
        List<String> command = new java.util.ArrayList<>(List.of("xpaget", name));
        command.addAll(List.of(args));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        try {
            process.getOutputStream().close();
            if (!process.waitFor(10, TimeUnit.SECONDS)) {
                return null;
            }
            String output =
                new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
            return process.exitValue() == 0 ? output : null;
        } finally {
            if (process.isAlive()) {
                process.destroyForcibly();
            }
        }
    }

    /** Polls xpaget until its output satisfies the test; fails with the last output after a while. */
    private static String await(Predicate<String> ok, String... args) throws Exception {
        long end = System.currentTimeMillis() + TIMEOUT_MS;
        String last = null;
        while (System.currentTimeMillis() < end) {
            last = xpaget(args);
            if (last != null && ok.test(last)) {
                return last;
            }
            Thread.sleep(200);
        }
        fail("xpaget ds9 " + String.join(" ", args) + " last gave: " + last);
        return last;
    }

    /** "x,y = value" lines of "xpaget ds9 data image 1 1 cols rows no", as row-major pixel values. */
    private static int[] pixels(String output, int rows, int cols) {
        Map<String, Integer> byPosition = new HashMap<>();
        for (String line : output.split("\n")) {
            String[] parts = line.split("=");
            if (parts.length == 2) {
                byPosition.put(parts[0].trim(), (int) Double.parseDouble(parts[1].trim()));
            }
        }
        int[] values = new int[rows * cols];
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                Integer value = byPosition.get((c + 1) + "," + (r + 1)); // x is the column, y the row
                values[r * cols + c] = value == null ? -1 : value;
            }
        }
        return values;
    }

    private static void showAndCheck(int rows, int cols, int... values) throws Exception {
        try (NativeMemory frame = NativeMemory.of(values)) {
            ZelDisplayJAPI.DisplayImage(frame.address, rows, cols);
        }
        checkShown(rows, cols, values);
    }

    private static void showBufferAndCheck(int rows, int cols, int... values) throws Exception {
        ZelDisplayJAPI.DisplayImage(DirectFrames.of(values), rows, cols);
        checkShown(rows, cols, values);
    }

    private static void checkShown(int rows, int cols, int... values) throws Exception {
        await(s -> s.equals(cols + " " + rows), "fits", "size");
        String data = await(s
            -> java.util.Arrays.equals(values, pixels(s, rows, cols)),
            "data", "image", "1", "1", String.valueOf(cols), String.valueOf(rows), "no");
        assertEquals(java.util.Arrays.toString(values), java.util.Arrays.toString(pixels(data, rows, cols)));
    }

    private static List<ProcessHandle> viewers() {
        // ds9 is a script that runs the Tcl/Tk shell "wish" on ds9.tcl
        return ProcessHandle.current()
            .children()
            .filter(p -> {
                String command = p.info().command().orElse("") + " " + p.info().commandLine().orElse("");
                return command.contains("ds9") || command.contains("wish");
            })
            .collect(Collectors.toList());
    }

    private static void terminateAndAwaitExit() throws Exception {
        List<ProcessHandle> running = viewers();
        assertEquals(1, running.size(), "one viewer running: " + running);
        ZelDisplayJAPI.TerminateDisplay();
        running.get(0).onExit().get(TIMEOUT_MS, TimeUnit.MILLISECONDS);
    }

    private static byte[] card(String text) {
        return String.format("%-80s", text).getBytes(StandardCharsets.US_ASCII);
    }

    /** Pads the stream to the next 2880-byte FITS block with fill. */
    private static void pad(ByteArrayOutputStream out, int fill) {
        while (out.size() % 2880 != 0) {
            out.write(fill);
        }
    }

    /** A FITS file whose two 1 x 2 image extensions, both named SCI, hold 101, 102 and 201, 202. */
    private static Path twoExtensionFits() throws Exception {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (String c : new String[] {"SIMPLE  =                    T", "BITPIX  =                   16",
                 "NAXIS   =                    0", "EXTEND  =                    T", "END"}) {
            out.write(card(c));
        }
        pad(out, ' ');
        for (int version = 1; version <= 2; ++version) {
            for (String c : new String[] {"XTENSION= 'IMAGE   '", "BITPIX  =                   16",
                     "NAXIS   =                    2", "NAXIS1  =                    2",
                     "NAXIS2  =                    1", "PCOUNT  =                    0",
                     "GCOUNT  =                    1", "EXTNAME = 'SCI     '",
                     "EXTVER  =                    " + version, "END"}) {
                out.write(card(c));
            }
            pad(out, ' ');
            for (int v = 1; v <= 2; ++v) {
                int value = version * 100 + v;
                out.write(value >> 8);
                out.write(value & 0xff);
            }
            pad(out, 0);
        }
        Path file = Files.createTempFile("zel-two-sci", ".fits");
        file.toFile().deleteOnExit();
        Files.write(file, out.toByteArray());
        return file;
    }

    /** Clear, ShowFits with an extension, Get, and frames of ints and floats, on the running viewer. */
    private static void clearShowFitsGetAndWiderFrames() throws Exception {
        assertEquals("zscale", ZelDisplayJAPI.Get("scale mode"));
        ZelDisplayJAPI.Clear(0);
        assertEquals("0 0", ZelDisplayJAPI.Get("fits size"));

        Path fits = twoExtensionFits();
        ZelDisplayJAPI.ShowFits(fits + "[2]");
        assertEquals("201", ZelDisplayJAPI.Get("data image 1 1 1 1 yes"));
        ZelDisplayJAPI.ShowFits(fits + "[SCI]");
        assertEquals("2 1", ZelDisplayJAPI.Get("fits size"));
        assertEquals("102", ZelDisplayJAPI.Get("data image 2 1 1 1 yes"));

        // ints from the buffer's position on: 2 rows x 3 columns, negative ones among them
        int[] ints = {-2147483648, -1, 0, 7, 2147483647, -123456};
        IntBuffer intBuffer =
            ByteBuffer.allocateDirect(4 * (ints.length + 1)).order(ByteOrder.nativeOrder()).asIntBuffer();
        intBuffer.put(0, 99);
        for (int i = 0; i < ints.length; ++i) {
            intBuffer.put(i + 1, ints[i]);
        }
        intBuffer.position(1);
        ZelDisplayJAPI.DisplayImage(intBuffer, 2, 3);
        assertEquals("3 2", ZelDisplayJAPI.Get("fits size"));
        assertEquals("32", ZelDisplayJAPI.Get("fits bitpix"));
        for (int i = 0; i < ints.length; ++i) {
            assertEquals(String.valueOf(ints[i]),
                ZelDisplayJAPI.Get("data image " + (i % 3 + 1) + " " + (i / 3 + 1) + " 1 1 yes"),
                "pixel " + i);
        }
        float[] floats = {-1.5f, 0.25f, -3.0e38f, 12345.5f};
        FloatBuffer floatBuffer =
            ByteBuffer.allocateDirect(4 * floats.length).order(ByteOrder.nativeOrder()).asFloatBuffer();
        floatBuffer.put(floats).flip();
        ZelDisplayJAPI.DisplayImage(floatBuffer, 1, 4);
        assertEquals("-32", ZelDisplayJAPI.Get("fits bitpix"));
        for (int i = 0; i < floats.length; ++i) {
            assertEquals(floats[i],
                Float.parseFloat(ZelDisplayJAPI.Get("data image " + (i + 1) + " 1 1 1 yes")), "pixel " + i);
        }
        assertRaises(
            "( ZelDisplayJAPI::DisplayImage ): ( CZelDisplay::ShowInt32() ): Invalid image size: 0 rows "
                + "by 3 columns!",
            () -> ZelDisplayJAPI.DisplayImage(intBuffer, 0, 3));
        Exception refused = assertThrows(Exception.class, () -> ZelDisplayJAPI.Get("nosuchthing"));
        assertTrue(refused.getMessage().startsWith("( ZelDisplayJAPI::Get ): ( CZelDisplay::RunProcess() ): "
                       + "\"xpaget ds9 nosuchthing\" failed with exit status 1: XPA$ERROR"),
            refused.getMessage());
    }

    @Test
    void framesReachTheViewerWithTheirPixelValues() throws Exception {
        ZelDisplayJAPI.LaunchDisplay();
        await(s -> s.equals("box"), "regions", "shape");

        // 3 rows x 5 columns: the column count is the x size; the extremes of the 16-bit range.
        showAndCheck(3, 5, 0, 1, 2, 3, 4, 32767, 32768, 65535, 65534, 255, 256, 1000, 2000, 40000, 7);
        // Sizes pass to the viewer library unchanged, rows first (which refuses those below 1).
        try (NativeMemory frame = NativeMemory.pixels(4)) {
            int[][] sizes = {{0, 4}, {4, -2}, {-1, 0}};
            for (int[] size : sizes) {
                assertRaises("( ZelDisplayJAPI::DisplayImage ): ( CZelDisplay::Show() ): Invalid image size: "
                        + size[0] + " rows by " + size[1] + " columns!",
                    () -> ZelDisplayJAPI.DisplayImage(frame.address, size[0], size[1]));
            }
        }
        // A second frame replaces the first, here from a direct ByteBuffer.
        showBufferAndCheck(2, 2, 65535, 0, 12345, 54321);
        // A command of the caller's reaches the viewer; one it rejects raises its message.
        ZelDisplayJAPI.Set("scale zscale");
        assertEquals("zscale", xpaget("scale", "mode"));
        Exception rejected = assertThrows(Exception.class, () -> ZelDisplayJAPI.Set("nosuchcommand"));
        assertTrue(rejected.getMessage().startsWith("( ZelDisplayJAPI::Set ): ( CZelDisplay::RunProcess() ): "
                       + "\"xpaset -p ds9 nosuchcommand\" failed with exit status 1: XPA$ERROR"),
            rejected.getMessage());
        // A second launch uses the running viewer.
        ZelDisplayJAPI.LaunchDisplay();
        assertEquals(1, viewers().size());
        clearShowFitsGetAndWiderFrames();

        terminateAndAwaitExit();

        // The same instance launches again after TerminateDisplay.
        ZelDisplayJAPI.LaunchDisplay();
        await(s -> s.equals("box"), "regions", "shape");
        showAndCheck(1, 3, 9, 8, 7);
        terminateAndAwaitExit();
        assertTrue(viewers().isEmpty());

        // With no viewer running, a frame is not reported as shown.
        try (NativeMemory frame = NativeMemory.pixels(4)) {
            assertRaises(
                "( ZelDisplayJAPI::DisplayImage ): ( CZelDisplay::RunProcess() ): \"xpaset -p ds9 frame "
                    + "clear all\" failed with exit status 1: XPA$ERROR no 'xpaset' access points match "
                    + "template: ds9",
                () -> ZelDisplayJAPI.DisplayImage(frame.address, 2, 2));
        }

        // A viewer of the program's own name answers to that name only.
        try {
            ZelDisplayJAPI.SetName("zeljava");
            ZelDisplayJAPI.LaunchDisplay();
            assertEquals("box", ZelDisplayJAPI.Get("regions shape"));
            assertEquals("box", xpagetOf("zeljava", "regions", "shape"));
            assertEquals(null, xpaget("regions", "shape"), "a viewer answers to ds9");
            terminateAndAwaitExit();
        } finally {
            ZelDisplayJAPI.SetName("ds9");
        }
    }
}
