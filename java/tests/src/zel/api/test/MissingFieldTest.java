package zel.api.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * GetAPIConstants on builds of the Java classes that lack one field. A JNI library belongs to one
 * class loader, so each variant's loader loads its own copy of the library.
 */
class MissingFieldTest {
    @TempDir Path dir;

    /** A loader for one variant jar that finds the binding library at a private copy. */
    static final class VariantLoader extends URLClassLoader {
        private final Path library;

        VariantLoader(Path jar, Path library) throws Exception {
            super(new URL[] {jar.toUri().toURL()}, ClassLoader.getPlatformClassLoader());
            this.library = library;
        }

        @Override
        protected String findLibrary(String name) {
            return System.mapLibraryName(name).equals(library.getFileName().toString()) ? library.toString()
                                                                                        : null;
        }
    }

    static Stream<Arguments> variants() {
        Map<String, Integer> tiffSet = new LinkedHashMap<>();
        tiffSet.put("READMODE", 0);
        tiffSet.put("WRITEMODE", 1);
        tiffSet.put("BPP16", -1); // after the missing field: untouched
        Map<String, Integer> deinterlaceSet = new LinkedHashMap<>();
        String[] before = {"NONE", "PARALLEL", "SERIAL", "CCD_QUAD", "IR_QUAD", "CDS_IR_QUAD"};
        for (int i = 0; i < before.length; ++i) {
            deinterlaceSet.put("DEINTERLACE_" + before[i], i);
        }
        deinterlaceSet.put("DEINTERLACE_STA1600", -1);
        deinterlaceSet.put("DEINTERLACE_CUSTOM", -1);
        return Stream.of(Arguments.of("zel.api.tiff.ZelTiffFileJAPI", "variantTiffJar", "tiffLibrary",
                             "( ZelTiffFileJAPI::GetAPIConstants ): BPP8 field does not exist!", tiffSet),
            Arguments.of("zel.api.deinterlace.ZelDeinterlaceJAPI", "variantDeinterlaceJar",
                "deinterlaceLibrary",
                "( ZelDeinterlaceJAPI::GetAPIConstants ): DEINTERLACE_HAWAII_RG field does not exist!",
                deinterlaceSet));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("variants")
    void setsTheFieldsBeforeTheMissingOneAndRaises(String className, String jarProperty,
        String libraryProperty, String expectedMessage, Map<String, Integer> expectedFields)
        throws Exception {
        Path original = Natives.buildPath(libraryProperty);
        Path copy = dir.resolve(System.mapLibraryName(
            original.getFileName().toString().replaceFirst("^lib", "").replaceFirst("\\.so.*$", "")));
        Files.copy(original, copy);
        try (VariantLoader loader = new VariantLoader(Natives.buildPath(jarProperty), copy)) {
            Class<?> variant = Class.forName(className, true, loader);
            assertSame(loader, variant.getClassLoader(), "the variant, not the binding's own class");
            Method getConstants = variant.getMethod("GetAPIConstants");
            for (int round = 0; round < 2; ++round) { // the same outcome each time
                InvocationTargetException thrown =
                    assertThrows(InvocationTargetException.class, () -> getConstants.invoke(null));
                Throwable cause = thrown.getCause();
                assertSame(Exception.class, cause.getClass(), String.valueOf(cause));
                assertEquals(expectedMessage, cause.getMessage());
                for (Map.Entry<String, Integer> field : expectedFields.entrySet()) {
                    assertEquals(
                        field.getValue(), variant.getField(field.getKey()).getInt(null), field.getKey());
                }
            }
        }
    }
}
