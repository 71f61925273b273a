package zel.api.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static zel.api.test.Natives.assertRaises;
import static zel.api.test.Natives.buildPath;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import zel.api.deinterlace.ZelDeinterlaceJAPI;
import zel.api.tiff.ZelTiffFileJAPI;

/** File and library names from Java reach the file system as the names Java means. */
class FileNameTest {
    /** Latin, Greek and CJK letters, and two characters outside the Basic Multilingual Plane. */
    private static final String NAME = "frame-\u00e9\u03a9\u6708-\ud83d\udd2d\ud834\udd1e";
    private static final String BAD_NAME = "Failed to convert filename parameter!";

    @TempDir Path dir;

    private List<String> entries() {
        try (Stream<Path> list = Files.list(dir)) {
            return list.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList());
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    @Test
    void writeFileAndCreateUseTheNameJavaMeans() throws Exception {
        Path written = dir.resolve(NAME + ".tif");
        ZelTiffFileJAPI.WriteFile(written.toString(), DirectFrames.of(1, 2, 3, 4, 5, 6), 2, 3, 16);
        assertTrue(Files.exists(written), () -> "not found; the folder holds " + entries());
        assertEquals(List.of(NAME + ".tif"), entries());

        long handle = ZelTiffFileJAPI.Create(written.toString(), ZelTiffFileJAPI.READMODE);
        try {
            assertArrayEquals(
                new int[] {1, 2, 3, 4, 5, 6}, NativeMemory.read(ZelTiffFileJAPI.Read(handle), 6));
        } finally {
            ZelTiffFileJAPI.Close(handle);
        }

        Path created = dir.resolve(NAME + "-2.tif");
        handle = ZelTiffFileJAPI.Create(created.toString(), ZelTiffFileJAPI.WRITEMODE);
        ZelTiffFileJAPI.Close(handle);
        assertTrue(Files.exists(created), () -> "not found; the folder holds " + entries());
    }

    /** The name in a failure message reads as it was given. */
    @Test
    void aFailureNamesTheFileAsGiven() throws Exception {
        String missing = dir.resolve(NAME + "-missing.tif").toString();
        assertRaises(
            "( ZelTiffFileJAPI::Create ): ( CZelTiffFile::CZelTiffFile() ): Failed to create " + missing,
            () -> ZelTiffFileJAPI.Create(missing, ZelTiffFileJAPI.READMODE));
    }

    /** NUL cuts a C name short and a lone surrogate half has no UTF-8 form: both are refused. */
    @ParameterizedTest
    @ValueSource(strings = {"nul\u0000byte.tif", "lone-\ud83d.tif", "lone-\udd2d.tif"})
    void namesNoFileCanHaveAreRefused(String name) throws Exception {
        String path = dir.resolve("x").toString() + name;
        assertRaises("( ZelTiffFileJAPI::WriteFile ): " + BAD_NAME,
            () -> ZelTiffFileJAPI.WriteFile(path, DirectFrames.of(1, 2), 1, 2, 16));
        assertRaises("( ZelTiffFileJAPI::Create ): " + BAD_NAME,
            () -> ZelTiffFileJAPI.Create(path, ZelTiffFileJAPI.WRITEMODE));
        assertRaises(
            "( ZelDeinterlaceJAPI::GetCustomAlgorithms ): Failed to allocate memory for library path name!",
            () -> ZelDeinterlaceJAPI.GetCustomAlgorithms(path));
        assertEquals(List.of(), entries(), "nothing is created");
    }

    @Test
    void aCustomLibraryInAFolderWithSuchANameLoads() throws Exception {
        Path folder = Files.createDirectory(dir.resolve(NAME));
        Path library = folder.resolve(buildPath("customThree").getFileName());
        Files.copy(buildPath("customThree"), library, StandardCopyOption.COPY_ATTRIBUTES);
        assertArrayEquals(new String[] {"reverse-rows", "mirror-cols", "record"},
            ZelDeinterlaceJAPI.GetCustomAlgorithms(library.toString()));
    }
}
