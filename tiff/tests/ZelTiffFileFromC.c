/* The flat functions used from a C translation unit: the header must compile as C. */
#include <stddef.h>
#include <string.h>

#include <zel/tiff/ZelTiffFile.h>

int zel_c_constants(int out[6]) {
    out[0] = TIFF_READMODE;
    out[1] = TIFF_WRITEMODE;
    out[2] = TIFF_BPP8;
    out[3] = TIFF_BPP16;
    out[4] = TIFF_RGB_SAMPLES_PER_PIXEL;
    out[5] = TIFF_RGBA_SAMPLES_PER_PIXEL;
    return 6;
}

/* Writes the six values at 16 bits, reads them back; 0 when they match, else the failing step. */
int zel_c_round_trip(const char* path) {
    unsigned short image[6] = {0, 1, 255, 256, 32768, 65535};
    const unsigned short* back;
    int status = 0;
    int rows = 0, cols = 0;
    int i;
    ZelTiffFile_Create(path, &status);
    if (status != 0)
        return 1;
    ZelTiffFile_Write(image, 2, 3, TIFF_BPP16, &status);
    if (status != 0)
        return 2;
    ZelTiffFile_Close();
    ZelTiffFile_Open(path, TIFF_READMODE, &status);
    if (status != 0)
        return 3;
    if (ZelTiffFile_GetRows(&status) != 2 || ZelTiffFile_GetCols(&status) != 3 ||
        ZelTiffFile_GetBpp(&status) != 16)
        return 4;
    back = (const unsigned short*)ZelTiffFile_Read(&status);
    if (status != 0 || back == NULL)
        return 5;
    for (i = 0; i < 6; ++i)
        if (back[i] != image[i])
            return 6;
    back = (const unsigned short*)ZelTiffFile_ReadWithSize(&rows, &cols, &status);
    if (status != 0 || back == NULL || rows != 2 || cols != 3 || back[5] != 65535)
        return 7;
    ZelTiffFile_Close();
    return 0;
}

/* Writes a 2 x 3 grey image at 8 bits with the description, reads it back with its Software and
 * DateTime (into buffers of 64 and 32 characters); 0 when all is as written, else the failing
 * step. */
int zel_c_mono_metadata(const char* path, const char* description, char* software, char* dateTime) {
    unsigned short image[6] = {0, 1, 255, 256, 32768, 65535};
    const unsigned short expect[6] = {0, 0, 0, 256, 32768, 65280};
    char text[256];
    const unsigned short* back;
    int status = 0;
    int i;
    ZelTiffFile_Create(path, &status);
    ZelTiffFile_SetDescription(description, &status);
    if (status != 0)
        return 1;
    ZelTiffFile_WriteMono(image, 2, 3, TIFF_BPP8, &status);
    if (status != 0)
        return 2;
    ZelTiffFile_Close();
    ZelTiffFile_Open(path, TIFF_READMODE, &status);
    if (status != 0 || ZelTiffFile_GetBpp(&status) != 8)
        return 3;
    if (ZelTiffFile_GetDescription(text, (int)sizeof text, &status) != (int)strlen(description) || status != 0 ||
        strcmp(text, description) != 0)
        return 4;
    if (ZelTiffFile_GetSoftware(software, 64, &status) <= 0 || ZelTiffFile_GetDateTime(dateTime, 32, &status) != 19)
        return 5;
    back = (const unsigned short*)ZelTiffFile_Read(&status);
    if (status != 0 || back == NULL)
        return 6;
    for (i = 0; i < 6; ++i)
        if (back[i] != expect[i])
            return 7;
    ZelTiffFile_Close();
    return 0;
}
