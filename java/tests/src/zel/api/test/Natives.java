package zel.api.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.file.Path;
import java.nio.file.Paths;

/** Helpers shared by the binding tests. */
public final class Natives {
    private Natives() {}

    /** A call into a native that may throw the bridge's exception. */
    @FunctionalInterface
    public interface NativeCall {
        void run() throws Exception;
    }

    /** Runs the call and checks that it raised exactly java.lang.Exception with this message. */
    public static Exception assertRaises(String expectedMessage, NativeCall call) {
        Exception e = assertThrows(Exception.class, call::run);
        assertSame(Exception.class, e.getClass(), () -> "exception type, message: " + e.getMessage());
        assertEquals(expectedMessage, e.getMessage());
        return e;
    }

    /** A path handed to the tests by the build as the system property zel.test.&lt;name&gt;. */
    public static Path buildPath(String name) {
        String value = System.getProperty("zel.test." + name);
        if (value == null || value.isEmpty()) {
            throw new IllegalStateException("system property zel.test." + name + " is not set");
        }
        return Paths.get(value);
    }
}
