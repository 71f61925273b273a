/* Uses the installed SDK's flat C functions. */
#include <zel/ZelVersion.h>
#include <zel/display/ZelDisplay.h>
#include <zel/tiff/ZelTiffFile.h>

#include <stdio.h>
#include <string.h>

/* The version the build expects (the SDK's own), given by the build as ZEL_EXPECTED_VERSION. */
static int version_is_expected(void) {
    /* The header's string is fixed when this program is compiled, while the two functions are
       called at run time, so a header and a library from different builds show up here as a
       mismatch. */
    const char* expected = ZEL_EXPECTED_VERSION;
    if (strcmp(ZEL_SDK_VERSION_STRING, expected) != 0 || strcmp(ZelTiffFile_GetVersion(), expected) != 0 ||
        strcmp(ZelDisplay_GetVersion(), expected) != 0) {
        fprintf(stderr, "version: header %s, CZelTiffFile %s, CZelDisplay %s, expected %s\n",
                ZEL_SDK_VERSION_STRING, ZelTiffFile_GetVersion(), ZelDisplay_GetVersion(), expected);
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    /* The values sit at the edges of the low and high byte: losing the high byte would turn 256
       into 0, and swapping the bytes would turn 1 into 256. */
    static const unsigned short frame[6] = {0, 1, 255, 256, 32768, 65535}; /* Write only reads it */
    const unsigned short* back;
    int status = 0;
    int i;
    if (argc != 2) {
        fprintf(stderr, "usage: consumer_c FILE.tif\n");
        return 2;
    }
    if (!version_is_expected())
        return 1;
    /* Each later step runs only while status is 0, so the first failure is the one reported below.
       Close is called even after a failed write, and before the same path is opened for reading. */
    ZelTiffFile_Create(argv[1], &status);
    if (status == 0)
        ZelTiffFile_Write(frame, 2, 3, TIFF_BPP16, &status);
    ZelTiffFile_Close();
    if (status == 0)
        ZelTiffFile_Open(argv[1], TIFF_READMODE, &status);
    back = status == 0 ? (const unsigned short*)ZelTiffFile_Read(&status) : NULL;
    if (status != 0 || back == NULL) {
        fprintf(stderr, "%s\n", ZelTiffFile_GetLastError());
        return 1;
    }
    for (i = 0; i < 6; ++i) {
        if (back[i] != frame[i]) {
            fprintf(stderr, "pixel %d: %u, expected %u\n", i, back[i], frame[i]);
            return 1;
        }
    }
    ZelTiffFile_Close();
    /* Only the version function of the display library has run so far, so no error text can have
       been left by an earlier call. */
    if (ZelDisplay_GetLastError()[0] != '\0' || ZelDisplay_CopyLastError(NULL, 0) != 0) {
        fprintf(stderr, "fresh last-error text is not empty\n");
        return 1;
    }
    puts("consumer_c: ok");
    return 0;
}
