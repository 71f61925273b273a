package zel.api.deinterlace;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static zel.api.test.Natives.buildPath;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import zel.api.test.NativeMemory;

/** The shared deinterlacer used from several Java threads at once. */
class ZelDeinterlaceThreadTest {
    private static final int ROWS = 512;
    private static final int COLS = 512;
    private static final int FRAMES = 40;

    /** Runs each task on its own thread, all started together; their results in task order. */
    private static <T> List<T> together(List<Callable<T>> tasks) throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(tasks.size());
        try {
            CyclicBarrier start = new CyclicBarrier(tasks.size());
            List<Future<T>> futures = new ArrayList<>();
            for (Callable<T> task : tasks) {
                futures.add(pool.submit(() -> {
                    start.await(60, TimeUnit.SECONDS);
                    return task.call();
                }));
            }
            List<T> results = new ArrayList<>();
            for (Future<T> future : futures) {
                results.add(future.get(240, TimeUnit.SECONDS));
            }
            return results;
        } finally {
            pool.shutdownNow();
        }
    }

    /** A raw frame of its own pattern for an algorithm that moves rows through scratch memory. */
    private static NativeMemory rawFrame(int seed) {
        NativeMemory raw = NativeMemory.pixels(ROWS * COLS);
        for (int i = 0; i < raw.count; ++i) {
            raw.set(i, (i * 7 + seed * 13) & 0xffff);
        }
        return raw;
    }

    /**
     * Two threads, each reordering 40 frames of its own with its own algorithm: every frame must
     * come out as it does when reordered alone.
     */
    @Test
    void twoThreadsOnDifferentFramesEachGetTheirOwnResult() throws Exception {
        int[] algorithms = {ZelDeinterlaceJAPI.DEINTERLACE_CCD_QUAD, ZelDeinterlaceJAPI.DEINTERLACE_STA1600};
        List<Callable<Integer>> tasks = new ArrayList<>();
        List<NativeMemory> blocks = new ArrayList<>();
        try {
            for (int t = 0; t < algorithms.length; ++t) {
                int algorithm = algorithms[t];
                NativeMemory raw = rawFrame(t + 1);
                NativeMemory work = NativeMemory.pixels(ROWS * COLS);
                blocks.add(raw);
                blocks.add(work);
                work.copyFrom(raw);
                ZelDeinterlaceJAPI.RunAlg(work.address, ROWS, COLS, algorithm);
                int[] expected = work.toArray();
                assertNotEquals(Arrays.hashCode(raw.toArray()), Arrays.hashCode(expected), "nothing moved");
                tasks.add(() -> {
                    int wrong = 0;
                    for (int f = 0; f < FRAMES; ++f) {
                        work.copyFrom(raw);
                        ZelDeinterlaceJAPI.RunAlg(work.address, ROWS, COLS, algorithm);
                        if (!Arrays.equals(expected, work.toArray())) {
                            ++wrong;
                        }
                    }
                    return wrong;
                });
            }
            assertEquals(List.of(0, 0), together(tasks), "wrong frames of " + FRAMES + " per thread");
        } finally {
            blocks.forEach(NativeMemory::close);
        }
    }

    /**
     * One thread runs a custom algorithm again and again while another reloads the custom library:
     * every run finds the library loaded and completes (a reload waits for the runs in progress,
     * and they for it).
     */
    @Test
    void reloadingTheCustomLibraryWaitsForRunsInProgress() throws Exception {
        String three = buildPath("customThree").toString();
        ZelDeinterlaceJAPI.GetCustomAlgorithms(three);
        try (NativeMemory frame = NativeMemory.of(1, 2, 3, 4, 5, 6)) {
            Callable<Integer> runs = () -> {
                for (int i = 0; i < 20000; ++i) {
                    ZelDeinterlaceJAPI.RunAlg(
                        frame.address, 3, 2, 0, ZelDeinterlaceJAPI.DEINTERLACE_CUSTOM, 20);
                }
                return 0;
            };
            Callable<Integer> reloads = () -> {
                for (int i = 0; i < 500; ++i) {
                    assertEquals(3, ZelDeinterlaceJAPI.GetCustomAlgorithms(three).length);
                }
                return 0;
            };
            assertEquals(List.of(0, 0), together(List.of(runs, reloads)));
            // "mirror-cols" an even number of times: the frame is as it was.
            assertArrayEquals(new int[] {1, 2, 3, 4, 5, 6}, frame.toArray());
        }
    }

    /**
     * Four threads running a custom algorithm of the shared deinterlacer: the library, which
     * counts the threads inside its run function at once and writes the most it has seen into the
     * frame's first pixel, is entered by one of them at a time.
     */
    @Test
    void theCustomLibraryIsEnteredByOneThreadAtATime() throws Exception {
        assertEquals(
            1, ZelDeinterlaceJAPI.GetCustomAlgorithms(buildPath("customConcurrency").toString()).length);
        List<Callable<Integer>> tasks = new ArrayList<>();
        for (int t = 0; t < 4; ++t) {
            tasks.add(() -> {
                int most = 0;
                try (NativeMemory frame = NativeMemory.pixels(4)) {
                    for (int f = 0; f < 25; ++f) {
                        ZelDeinterlaceJAPI.RunAlg(
                            frame.address, 2, 2, 0, ZelDeinterlaceJAPI.DEINTERLACE_CUSTOM, 1);
                        most = Math.max(most, frame.get(0));
                    }
                }
                return most;
            });
        }
        assertEquals(List.of(1, 1, 1, 1), together(tasks), "threads inside the library at once, per thread");
    }
}
