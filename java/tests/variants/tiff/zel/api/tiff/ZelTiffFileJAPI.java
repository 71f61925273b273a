package zel.api.tiff;

/**
 * A build of the binding's Java class that lacks the field BPP8, loaded by its own class loader in
 * the tests. The fields start at -1 so that the test sees which ones GetAPIConstants set.
 */
public final class ZelTiffFileJAPI {
    public static int READMODE = -1;
    public static int WRITEMODE = -1;
    public static int BPP16 = -1;

    static {
        System.loadLibrary("ZelTiffFileJAPI");
    }

    private ZelTiffFileJAPI() {}

    public static native void GetAPIConstants() throws Exception;

    public static native long Create(String filename, int mode) throws Exception;

    public static native void Close(long handle) throws Exception;
}
