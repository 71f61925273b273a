package zel.api.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static zel.api.test.Natives.assertRaises;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The exception bridge, through test natives compiled from its source with the class text of
 * ZelBridgeProbeJAPI.
 */
class BridgeTest {
    private static final String PREFIX = "( ZelBridgeProbeJAPI::";

    @ParameterizedTest(name = "\"{0}\"")
    @ValueSource(strings = {"Invalid TIFF file handle", "", "( CZelTiffFile::Read() ): nested",
                     "non-ASCII \u00e9\u00df\u2713 stays as it is"})
    void
    stdExceptionTextFollowsClassTextAndMethod(String reason) throws Exception {
        assertRaises(PREFIX + "ThrowStd ): " + reason, () -> BridgeProbe.ThrowStd(reason));
        assertEquals(42, BridgeProbe.Answer(), "the next native call works as usual");
    }

    @Test
    void otherExceptionsGetTheUnknownText() throws Exception {
        assertRaises(PREFIX + "ThrowInt ): An unknown error caused an exception!", BridgeProbe::ThrowInt);
        assertEquals(42, BridgeProbe.Answer());
    }

    @Test
    void memoryThatCannotBeHadIsSaidSo() throws Exception {
        assertRaises(PREFIX + "ThrowBadAlloc ): Not enough memory!", BridgeProbe::ThrowBadAlloc);
        assertEquals(42, BridgeProbe.Answer());
    }

    /** The VM's own NoClassDefFoundError is replaced by ours, with no JNI call made while it is pending. */
    @Test
    void pendingExceptionOfAFailedLookupIsReplaced() throws Exception {
        assertRaises(PREFIX + "ThrowAfterFailedLookup ): lookup failed", BridgeProbe::ThrowAfterFailedLookup);
        assertEquals(42, BridgeProbe.Answer());
    }
}
