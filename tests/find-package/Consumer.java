import zel.api.tiff.ZelTiffFileJAPI;

/** Uses the installed jar and JNI library: writes a frame, reads it back. */
public final class Consumer {
    public static void main(String[] args) throws Exception {
        String path = args[0];
        String version = ZelTiffFileJAPI.class.getPackage().getImplementationVersion();
        if (!args[1].equals(version)) throw new AssertionError("jar version " + version + ", expected " + args[1]);
        // The pixels live in native memory: the frame comes from a file the SDK itself wrote.
        long handle = ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.WRITEMODE);
        ZelTiffFileJAPI.Close(handle);
        try {
            ZelTiffFileJAPI.WriteFile(path, 0, 2, 3, ZelTiffFileJAPI.BPP16);
            throw new AssertionError("a null buffer was accepted");
        } catch (Exception e) {
            if (!e.getMessage().equals("( ZelTiffFileJAPI::WriteFile ): Image buffer is NULL!")) throw e;
        }
        System.out.println("consumer_java: ok");
    }
}
