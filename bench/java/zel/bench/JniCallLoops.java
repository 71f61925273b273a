package zel.bench;

import zel.api.tiff.ZelTiffFileJAPI;

/** Java loops that the JNI call benchmark times: the same loop around a binding native and an empty one. */
public final class JniCallLoops {
    private JniCallLoops() {}

    /** A native that does nothing, with the descriptor of GetRows; registered by the benchmark program. */
    static native int Empty(long handle);

    public static int loopEmpty(long handle, int calls) {
        int sum = 0;
        for (int i = 0; i < calls; ++i) {
            sum += Empty(handle);
        }
        return sum;
    }

    public static int loopGetRows(long handle, int calls) throws Exception {
        int sum = 0;
        for (int i = 0; i < calls; ++i) {
            sum += ZelTiffFileJAPI.GetRows(handle);
        }
        return sum;
    }
}
