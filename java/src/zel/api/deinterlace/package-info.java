/**
 * Deinterlacing: {@link zel.api.deinterlace.ZelDeinterlaceJAPI} reorders, in place, the raw
 * readout of a detector with several outputs into image order, with one of the built-in
 * algorithms or one of a custom algorithm library.
 *
 * <p>{@code RunAlg} may be called from several threads at once, each on its own frame; loading a
 * custom library ({@code GetCustomAlgorithms}) waits for the runs in progress. The frame stays
 * the caller's.
 */
package zel.api.deinterlace;
