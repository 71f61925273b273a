package zel.api.test;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.reflect.Field;

/**
 * Native memory for frames, from sun.misc.Unsafe (reached through method handles so that the tests
 * compile without warnings): a block of unsigned 16-bit pixels whose address the natives take.
 */
public final class NativeMemory implements AutoCloseable {
    private static final MethodHandle ALLOCATE;
    private static final MethodHandle FREE;
    private static final MethodHandle PUT_SHORT;
    private static final MethodHandle GET_SHORT;
    private static final MethodHandle COPY;

    static {
        try {
            Class<?> unsafeClass = Class.forName("sun.misc.Unsafe");
            Field field = unsafeClass.getDeclaredField("theUnsafe");
            field.setAccessible(true);
            Object unsafe = field.get(null);
            MethodHandles.Lookup lookup = MethodHandles.publicLookup();
            ALLOCATE =
                lookup
                    .findVirtual(unsafeClass, "allocateMemory", MethodType.methodType(long.class, long.class))
                    .bindTo(unsafe);
            FREE =
                lookup.findVirtual(unsafeClass, "freeMemory", MethodType.methodType(void.class, long.class))
                    .bindTo(unsafe);
            PUT_SHORT = lookup
                            .findVirtual(unsafeClass, "putShort",
                                MethodType.methodType(void.class, long.class, short.class))
                            .bindTo(unsafe);
            GET_SHORT =
                lookup.findVirtual(unsafeClass, "getShort", MethodType.methodType(short.class, long.class))
                    .bindTo(unsafe);
            COPY = lookup
                       .findVirtual(unsafeClass, "copyMemory",
                           MethodType.methodType(void.class, long.class, long.class, long.class))
                       .bindTo(unsafe);
        } catch (ReflectiveOperationException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    /** Address of the first pixel. */
    public final long address;
    /** Number of pixels. */
    public final int count;
    private boolean freed;

    private NativeMemory(int count) {
        this.count = count;
        try {
            this.address = (long) ALLOCATE.invokeExact((long) count * 2);
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
    }

    /** A block of count pixels, all 0. */
    public static NativeMemory pixels(int count) {
        NativeMemory memory = new NativeMemory(count);
        for (int i = 0; i < count; ++i) {
            memory.set(i, 0);
        }
        return memory;
    }

    /** A block holding these pixel values (0 to 65535). */
    public static NativeMemory of(int... values) {
        NativeMemory memory = new NativeMemory(values.length);
        for (int i = 0; i < values.length; ++i) {
            memory.set(i, values[i]);
        }
        return memory;
    }

    public void set(int index, int value) {
        checkIndex(index);
        put(address, index, value);
    }

    public int get(int index) {
        checkIndex(index);
        return get(address, index);
    }

    /** Copies all pixels of source, a block of the same size, into this one. */
    public void copyFrom(NativeMemory source) {
        if (freed || source.freed || source.count != count) {
            throw new IllegalArgumentException("copy of " + source.count + " pixels into " + count);
        }
        try {
            COPY.invokeExact(source.address, address, 2L * count);
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
    }

    public int[] toArray() {
        return read(address, count);
    }

    /** The pixel at index of native memory this class does not own (e.g. the result of Read). */
    public static int get(long base, int index) {
        try {
            return Short.toUnsignedInt((short) GET_SHORT.invokeExact(base + 2L * index));
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
    }

    public static int[] read(long base, int count) {
        int[] values = new int[count];
        for (int i = 0; i < count; ++i) {
            values[i] = get(base, i);
        }
        return values;
    }

    private static void put(long base, int index, int value) {
        try {
            PUT_SHORT.invokeExact(base + 2L * index, (short) value);
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
    }

    private void checkIndex(int index) {
        if (freed || index < 0 || index >= count) {
            throw new IndexOutOfBoundsException("pixel " + index + " of " + count);
        }
    }

    @Override
    public void close() {
        if (!freed) {
            freed = true;
            try {
                FREE.invokeExact(address);
            } catch (Throwable e) {
                throw new IllegalStateException(e);
            }
        }
    }
}
