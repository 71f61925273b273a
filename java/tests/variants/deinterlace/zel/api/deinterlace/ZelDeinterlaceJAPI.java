package zel.api.deinterlace;

/**
 * A build of the binding's Java class that lacks the field DEINTERLACE_HAWAII_RG, loaded by its own
 * class loader in the tests. The fields start at -1 so that the test sees which ones
 * GetAPIConstants set.
 */
public final class ZelDeinterlaceJAPI {
    public static int DEINTERLACE_NONE = -1;
    public static int DEINTERLACE_PARALLEL = -1;
    public static int DEINTERLACE_SERIAL = -1;
    public static int DEINTERLACE_CCD_QUAD = -1;
    public static int DEINTERLACE_IR_QUAD = -1;
    public static int DEINTERLACE_CDS_IR_QUAD = -1;
    public static int DEINTERLACE_STA1600 = -1;
    public static int DEINTERLACE_CUSTOM = -1;

    static {
        System.loadLibrary("ZelDeinterlaceJAPI");
    }

    private ZelDeinterlaceJAPI() {}

    public static native void GetAPIConstants() throws Exception;
}
