import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import zel.api.deinterlace.ZelDeinterlaceJAPI;
import zel.api.display.ZelDisplayJAPI;
import zel.api.tiff.ZelTiffFileJAPI;

/**
 * Run with zel-api.jar alone on the class path (java -cp zel-api.jar JarProbe.java <tif>): uses
 * the three bindings, then reports from the process's own mappings where the libraries came from.
 */
public class JarProbe {
    public static void main(String[] args) throws Exception {
        int rows = 4, cols = 6;
        ByteBuffer frame = ByteBuffer.allocateDirect(rows * cols * 2).order(ByteOrder.nativeOrder());
        for (int i = 0; i < rows * cols; ++i) {
            frame.putShort(2 * i, (short) (1000 + i));
        }
        ZelTiffFileJAPI.WriteFile(args[0], frame, rows, cols, ZelTiffFileJAPI.BPP16);
        long handle = ZelTiffFileJAPI.Create(args[0], ZelTiffFileJAPI.READMODE);
        ByteBuffer read = ByteBuffer.allocateDirect(rows * cols * 2).order(ByteOrder.nativeOrder());
        try {
            ZelTiffFileJAPI.Read(handle, read);
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }
        System.out.println("tiff " + (read.equals(frame) ? "round trip ok" : "pixels differ"));
        ZelDeinterlaceJAPI.RunAlg(frame, rows, cols, ZelDeinterlaceJAPI.DEINTERLACE_NONE);
        System.out.println("deinterlace ok");
        Class.forName(ZelDisplayJAPI.class.getName(), true, JarProbe.class.getClassLoader());
        System.out.println("display loaded");

        // Each library of ours and libtiff, by the folder it is mapped from.
        List<String> names =
            List.of("libtiff.so.6", "libCZelTiffFile.so.1", "libZelTiffFileJAPI.so", "libCZelDisplay.so.1",
                "libZelDisplayJAPI.so", "libCZelDeinterlace.so.1", "libZelDeinterlaceJAPI.so");
        Set<String> folders = new TreeSet<>();
        try (Stream<String> maps = Files.lines(Paths.get("/proc/self/maps"))) {
            for (String line : maps.collect(Collectors.toList())) {
                int slash = line.indexOf('/');
                if (slash < 0) {
                    continue;
                }
                Path file = Paths.get(line.substring(slash));
                String name = file.getFileName().toString();
                if (names.contains(name) || name.startsWith("libtiff.so")) {
                    folders.add(name + " from " + file.getParent());
                }
            }
        }
        folders.forEach(System.out::println);
        Path tmp = Paths.get(System.getProperty("java.io.tmpdir"));
        try (Stream<Path> entries = Files.list(tmp)) {
            for (Path entry : entries.collect(Collectors.toList())) {
                System.out.println("folder " + entry.getFileName() + " "
                    + PosixFilePermissions.toString(Files.getPosixFilePermissions(entry)));
            }
        }
    }
}
