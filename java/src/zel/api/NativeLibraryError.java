package zel.api;

/**
 * The error of a binding class whose JNI library cannot be loaded. Each class loads its library
 * itself, so that the library is bound to that class's loader; this only words the failure.
 */
public final class NativeLibraryError {
    private NativeLibraryError() {}

    /**
     * An {@link UnsatisfiedLinkError} that says which library could not be loaded for which class,
     * and where it was looked for.
     *
     * @param library the library's name as given to {@link System#loadLibrary}
     * @param owner the class whose natives the library holds
     * @param cause the error of {@link System#loadLibrary}
     * @return the error to throw
     */
    public static UnsatisfiedLinkError of(String library, Class<?> owner, UnsatisfiedLinkError cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError("Cannot load the native library " + library + " ("
            + System.mapLibraryName(library) + ") for " + owner.getName() + "; looked in java.library.path="
            + System.getProperty("java.library.path") + ": " + cause.getMessage());
        error.initCause(cause);
        return error;
    }
}
