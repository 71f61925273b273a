/* Uses the installed SDK's flat C functions. */
#include <zel/display/ZelDisplay.h>
#include <zel/tiff/ZelTiffFile.h>

#include <stdio.h>

int main(int argc, char** argv) {
    unsigned short frame[6] = {0, 1, 255, 256, 32768, 65535};
    const unsigned short* back;
    int status = 0;
    int i;
    if (argc != 2) {
        fprintf(stderr, "usage: consumer_c FILE.tif\n");
        return 2;
    }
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
    if (ZelDisplay_GetLastError()[0] != '\0') {
        fprintf(stderr, "fresh last-error text is not empty\n");
        return 1;
    }
    puts("consumer_c: ok");
    return 0;
}
