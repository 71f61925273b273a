package zel.api.test;

/** Natives of the test library ZelBridgeProbeJAPI, built from the bridge source like the bindings. */
public final class BridgeProbe {
    static {
        System.loadLibrary("ZelBridgeProbeJAPI");
    }

    private BridgeProbe() {}

    /** Throws std::runtime_error with this text; returns 0 after the bridge raised. */
    public static native int ThrowStd(String reason) throws Exception;

    /** Throws an int. */
    public static native void ThrowInt() throws Exception;

    /** Makes a JNI lookup fail (its NoClassDefFoundError stays pending), then throws std::runtime_error. */
    public static native void ThrowAfterFailedLookup() throws Exception;

    /** Throws std::bad_alloc, as an allocation that fails in the native's own code would. */
    public static native long ThrowBadAlloc() throws Exception;

    /** Returns 42 without failing. */
    public static native int Answer() throws Exception;
}
