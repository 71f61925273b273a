package zel.api.test;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/** Frames in direct ByteBuffers, pixels as unsigned 16-bit values in the machine's byte order. */
public final class DirectFrames {
    private DirectFrames() {}

    /** A direct buffer of capacity bytes, every byte 0xA5 (so that untouched bytes show). */
    public static ByteBuffer filled(int capacity) {
        ByteBuffer buffer = ByteBuffer.allocateDirect(capacity).order(ByteOrder.nativeOrder());
        for (int i = 0; i < capacity; ++i) {
            buffer.put(i, (byte) 0xA5);
        }
        return buffer;
    }

    /**
     * A direct buffer holding these pixel values (0 to 65535) from byte offset on, extra bytes after them.
     */
    public static ByteBuffer at(int offset, int extra, int... values) {
        ByteBuffer buffer = filled(offset + 2 * values.length + extra);
        for (int i = 0; i < values.length; ++i) {
            buffer.putShort(offset + 2 * i, (short) values[i]);
        }
        return buffer;
    }

    public static ByteBuffer of(int... values) {
        return at(0, 0, values);
    }

    /** count pixels from byte offset on. */
    public static int[] pixels(ByteBuffer buffer, int offset, int count) {
        ByteBuffer view = buffer.duplicate().order(ByteOrder.nativeOrder());
        int[] values = new int[count];
        for (int i = 0; i < count; ++i) {
            values[i] = Short.toUnsignedInt(view.getShort(offset + 2 * i));
        }
        return values;
    }

    /** Pixel values 0..count-1 spread over the 16-bit range. */
    public static int[] pattern(int count) {
        int[] values = new int[count];
        for (int i = 0; i < count; ++i) {
            values[i] = (i * 2711 + 17) & 0xffff;
        }
        return values;
    }
}
