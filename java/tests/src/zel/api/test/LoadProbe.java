package zel.api.test;

import zel.api.tiff.ZelTiffFileJAPI;

/** The program that LoadingTest runs in a JVM of its own. */
public final class LoadProbe {
    private LoadProbe() {}

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "load": // load the class, report what was thrown
                try {
                    Class.forName(args[1]);
                    System.out.println("LOADED");
                } catch (Throwable e) {
                    System.out.println("THROWN " + e.getClass().getName() + ": " + e.getMessage());
                }
                break;
            case "leave-open": // write a 2 x 3 frame into a file and exit without closing it
                try (NativeMemory frame = NativeMemory.of(1, 2, 3, 4, 5, 65535)) {
                    long handle = ZelTiffFileJAPI.Create(args[1], ZelTiffFileJAPI.WRITEMODE);
                    ZelTiffFileJAPI.Write(handle, frame.address, 2, 3, ZelTiffFileJAPI.BPP16);
                }
                System.out.println("WRITTEN");
                break;
            default:
                throw new IllegalArgumentException(args[0]);
        }
    }
}
