import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import zel.api.tiff.ZelTiffFileJAPI;

/** Uses the installed jar and JNI library: writes a frame from a direct buffer, reads it back. */
public final class Consumer {
    public static void main(String[] args) throws Exception {
        String path = args[0];
        String version = ZelTiffFileJAPI.class.getPackage().getImplementationVersion();
        if (!args[1].equals(version))
            throw new AssertionError("jar version " + version + ", expected " + args[1]);
        int rows = 2, cols = 3;
        ByteBuffer frame = ByteBuffer.allocateDirect(rows * cols * 2).order(ByteOrder.nativeOrder());
        for (int i = 0; i < rows * cols; ++i) frame.putShort(2 * i, (short) (1000 * i + 7));
        ZelTiffFileJAPI.WriteFile(path, frame, rows, cols, ZelTiffFileJAPI.BPP16);

        long handle = ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.READMODE);
        ByteBuffer back = ByteBuffer.allocateDirect(rows * cols * 2).order(ByteOrder.nativeOrder());
        try {
            if (ZelTiffFileJAPI.GetRows(handle) != rows || ZelTiffFileJAPI.GetCols(handle) != cols)
                throw new AssertionError("size read back");
            ZelTiffFileJAPI.Read(handle, back);
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
        if (!back.equals(frame))
            throw new AssertionError("pixels read back differ");
        try {
            ZelTiffFileJAPI.WriteFile(path, ByteBuffer.allocateDirect(rows * cols * 2 - 1), rows, cols, 16);
            throw new AssertionError("a short buffer was accepted");
        } catch (Exception e) {
            if (!e.getMessage().startsWith(
                    "( ZelTiffFileJAPI::WriteFile ): The ByteBuffer of 11 bytes is too small"))
                throw e;
        }
        System.out.println("consumer_java: ok");
    }
}
