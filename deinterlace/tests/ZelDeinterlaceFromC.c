/* The flat functions used from a C translation unit: the header must compile as C. */
#include <stddef.h>
#include <string.h>

#include <zel/deinterlace/ZelDeinterlace.h>

int zel_c_constants(int out[9]) {
    out[0] = DEINTERLACE_NONE;
    out[1] = DEINTERLACE_PARALLEL;
    out[2] = DEINTERLACE_SERIAL;
    out[3] = DEINTERLACE_CCD_QUAD;
    out[4] = DEINTERLACE_IR_QUAD;
    out[5] = DEINTERLACE_CDS_IR_QUAD;
    out[6] = DEINTERLACE_HAWAII_RG;
    out[7] = DEINTERLACE_STA1600;
    out[8] = DEINTERLACE_CUSTOM;
    return 9;
}

/* A 4 x 4 CCD quad readout (each output from its own corner) restored to pixels 1 to 16; 0 when
 * it is, else the failing step. */
int zel_c_ccd_quad(void) {
    unsigned short frame[16] = {1, 4, 13, 16, 2, 3, 14, 15, 5, 8, 9, 12, 6, 7, 10, 11};
    int status = -1;
    int i;
    ZelDeinterlace_RunAlg(frame, 4, 4, DEINTERLACE_CCD_QUAD, -1, &status);
    if (status != 0)
        return 1;
    for (i = 0; i < 16; ++i)
        if (frame[i] != i + 1)
            return 2;
    return 0;
}

/* Loads the library at path and lists its algorithms: at most max of them into ids and names
 * (rows of 32 chars). Returns the count, or -1 when the library is not loaded. */
int zel_c_list(const char* path, int max, int* ids, char (*names)[32]) {
    int status = -1;
    int count;
    int i;
    if (ZelDeinterlace_FindCustomLibrary(path, &status) != 1 || status != 0)
        return -1;
    count = ZelDeinterlace_GetCustomCount(&status);
    if (status != 0)
        return -1;
    for (i = 0; i < count && i < max; ++i) {
        /* The name is read only once the call has written it. */
        const int length = ZelDeinterlace_GetCustomInfo(i, &ids[i], names[i], 32, &status);
        if (status != 0 || length != (int)strlen(names[i]))
            return -1;
    }
    return count;
}

/* Runs custom algorithm id on rows x cols pixels of data; the status. */
int zel_c_run_custom(unsigned short* data, int rows, int cols, int id) {
    int status = -1;
    ZelDeinterlace_RunAlg(data, rows, cols, DEINTERLACE_CUSTOM, id, &status);
    return status;
}
