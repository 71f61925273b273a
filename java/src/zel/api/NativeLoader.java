package zel.api;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

/**
 * Loads the JNI library of a binding class, with the SDK libraries it links against. Each binding
 * class calls {@link #load} once, from its static initialiser; applications need not call it.
 *
 * <p>The library is looked for, in this order:
 *
 * <ol>
 *   <li>in the folder named by the system property {@value #LIBRARY_PATH_PROPERTY}, when it is set
 *       (for instance the SDK's installed {@code lib} folder on Linux or {@code bin} folder on
 *       Windows);
 *   <li>in this jar, which carries the native libraries of the platforms listed in its resource
 *       {@value #PLATFORMS_RESOURCE}: the files of this platform are copied, once per process, into
 *       a new private folder (readable by its owner only) under {@code java.io.tmpdir}, and the
 *       files are removed when the VM exits where the platform allows it (Windows does not let a
 *       loaded DLL be deleted, so there the folder stays);
 *   <li>on {@code java.library.path}, by {@link System#loadLibrary}.
 * </ol>
 *
 * <p>In the first two places the libraries that the JNI library links against (the SDK library,
 * libtiff, and on Windows the MinGW runtime DLLs) are loaded from the same place first, in the
 * order the jar's list for the platform gives, so that the system's own search never picks other
 * copies. When all three fail, the {@link UnsatisfiedLinkError} lists each place and why it failed.
 */
public final class NativeLoader {
    /** The system property that names a folder holding the native libraries. */
    public static final String LIBRARY_PATH_PROPERTY = "zel.api.library.path";

    /** The jar's list of the platforms whose native libraries it carries, one per line. */
    public static final String PLATFORMS_RESOURCE = "zel/api/natives/platforms.list";

    private static final String ROOT = "zel/api/natives/";

    /** The platform's libraries, extracted once per process; null until then. */
    private static Path extracted;

    private NativeLoader() {}

    /**
     * This platform's name as the jar's resource folders spell it: {@code linux-x86_64},
     * {@code windows-x86}, {@code windows-x86_64}, or the like for another system.
     *
     * @return the platform's name
     */
    public static String platform() {
        String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        if (os.startsWith("windows")) {
            os = "windows";
        } else {
            os = os.replaceAll("[^a-z0-9]", "");
        }
        String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
        if (arch.equals("amd64") || arch.equals("x86_64") || arch.equals("x86-64")) {
            arch = "x86_64";
        } else if (arch.matches("x86|i[3-6]86")) {
            arch = "x86";
        }
        return os + "-" + arch;
    }

    /**
     * The platforms whose native libraries this jar carries.
     *
     * @return the platforms' names, as {@link #platform()} spells them; empty for a jar of classes
     *     only
     */
    public static List<String> platforms() {
        String text = resourceText(PLATFORMS_RESOURCE);
        if (text == null) {
            return Collections.emptyList();
        }
        List<String> names = new ArrayList<>();
        for (String line : text.split("\n")) {
            line = line.trim();
            if (!line.isEmpty() && !line.startsWith("#")) {
                names.add(line);
            }
        }
        return names;
    }

    /**
     * Loads a binding's JNI library and what it links against, from the first place that has it.
     *
     * @param library the library's name as {@link System#loadLibrary} takes it
     * @param owner the class whose natives the library holds (named in the error)
     * @throws UnsatisfiedLinkError when no place has a library that loads; its message lists what
     *     was tried
     */
    public static synchronized void load(String library, Class<?> owner) {
        String platform = platform();
        Map<String, List<String>> index = index(platform);
        List<String> files = index.get(library);
        if (files == null) {
            files = Collections.singletonList(System.mapLibraryName(library));
        }
        List<String> tried = new ArrayList<>();
        UnsatisfiedLinkError last = null;

        String folder = System.getProperty(LIBRARY_PATH_PROPERTY);
        if (folder == null || folder.isEmpty()) {
            tried.add("system property " + LIBRARY_PATH_PROPERTY + ": not set");
        } else {
            Path dir = Paths.get(folder).toAbsolutePath();
            Path file = dir.resolve(files.get(files.size() - 1));
            if (!Files.exists(file)) {
                tried.add("system property " + LIBRARY_PATH_PROPERTY + "=" + folder + ": no " + file);
            } else {
                try {
                    loadFrom(dir, files, true);
                    return;
                } catch (UnsatisfiedLinkError e) {
                    tried.add(
                        "system property " + LIBRARY_PATH_PROPERTY + "=" + folder + ": " + e.getMessage());
                    last = e;
                }
            }
        }

        if (index.containsKey(library)) {
            try {
                loadFrom(extract(platform, index), files, false);
                return;
            } catch (UnsatisfiedLinkError e) {
                tried.add("the jar's copy for " + platform + ": " + e.getMessage());
                last = e;
            } catch (IOException | UncheckedIOException e) {
                tried.add("the jar's copy for " + platform + ": cannot be extracted to "
                    + System.getProperty("java.io.tmpdir") + ": " + e);
            }
        } else {
            List<String> held = platforms();
            tried.add("the jar: "
                + (held.isEmpty() ? "it carries no native libraries"
                                  : "it carries the native libraries of " + String.join(", ", held)
                            + ", not of " + platform));
        }

        try {
            System.loadLibrary(library);
            return;
        } catch (UnsatisfiedLinkError e) {
            tried.add("java.library.path=" + System.getProperty("java.library.path") + ": " + e.getMessage());
            last = e;
        }

        UnsatisfiedLinkError error = new UnsatisfiedLinkError("Cannot load the native library " + library
            + " (" + System.mapLibraryName(library) + ") for " + owner.getName()
            + "; tried: " + String.join("; ", tried));
        error.initCause(last);
        throw error;
    }

    /**
     * Loads the files in order from a folder; the last is the JNI library. Files before it that the
     * folder lacks are left to the system's search when {@code optional}.
     */
    private static void loadFrom(Path dir, List<String> files, boolean optional) {
        for (int i = 0; i < files.size(); ++i) {
            Path file = dir.resolve(files.get(i));
            if (optional && i < files.size() - 1 && !Files.exists(file)) {
                continue;
            }
            System.load(file.toString());
        }
    }

    /**
     * The jar's list for a platform: for each JNI library, the files to load in order, ending with
     * the library itself. Lines read {@code <library>: <file> <file> ...}.
     */
    private static Map<String, List<String>> index(String platform) {
        Map<String, List<String>> index = new LinkedHashMap<>();
        String text = resourceText(ROOT + platform + "/natives.list");
        if (text == null) {
            return index;
        }
        for (String line : text.split("\n")) {
            line = line.trim();
            int colon = line.indexOf(':');
            if (line.isEmpty() || line.startsWith("#") || colon < 0) {
                continue;
            }
            List<String> files =
                new ArrayList<>(Arrays.asList(line.substring(colon + 1).trim().split("\\s+")));
            files.removeIf(String::isEmpty);
            if (!files.isEmpty()) {
                index.put(line.substring(0, colon).trim(), files);
            }
        }
        return index;
    }

    /** Copies all of the platform's files into a new private folder, once per process. */
    private static Path extract(String platform, Map<String, List<String>> index) throws IOException {
        if (extracted != null) {
            return extracted;
        }
        Path tmp = Paths.get(System.getProperty("java.io.tmpdir"));
        Path dir;
        if (FileSystems.getDefault().supportedFileAttributeViews().contains("posix")) {
            dir = Files.createTempDirectory(tmp, "zel-api-",
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        } else {
            // Windows: a folder under the user's own temporary folder, which only the user may enter.
            dir = Files.createTempDirectory(tmp, "zel-api-");
        }
        // Deleted in the reverse order of registration: the files, then the folder.
        dir.toFile().deleteOnExit();
        Set<String> names = new LinkedHashSet<>();
        for (List<String> files : index.values()) {
            names.addAll(files);
        }
        for (String name : names) {
            Path file = dir.resolve(name);
            try (InputStream in = resource(ROOT + platform + "/" + name)) {
                if (in == null) {
                    throw new IOException(
                        "the jar lists " + name + " for " + platform + " but does not hold it");
                }
                file.toFile().deleteOnExit();
                Files.copy(in, file);
            }
        }
        extracted = dir;
        return dir;
    }

    private static InputStream resource(String name) {
        ClassLoader loader = NativeLoader.class.getClassLoader();
        return loader == null ? ClassLoader.getSystemResourceAsStream(name)
                              : loader.getResourceAsStream(name);
    }

    private static String resourceText(String name) {
        try (InputStream in = resource(name)) {
            return in == null ? null : new String(in.readAllBytes(), StandardCharsets.UTF_8);
        } catch (IOException e) {
            return null;
        }
    }
}
