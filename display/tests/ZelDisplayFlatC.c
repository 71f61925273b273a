/* Calls the C functions from a C translation unit: the header must compile as C. */
#include <stddef.h>

#include <zel/display/ZelDisplay.h>

/* Runs the functions in this order and stores their eight statuses:
 * Terminate, Launch(1000), Clear(-1), Clear(3), Show(buffer 2 x 3), Show(NULL, 0, 0),
 * ShowFits("D:/a b.fits"), ShowFits(NULL). Returns the last-error text. */
const char* ZelTestCallAllFromC(unsigned short* pixels, int* statuses) {
    ZelDisplay_Terminate(&statuses[0]);
    ZelDisplay_Launch(1000, &statuses[1]);
    ZelDisplay_Clear(-1, &statuses[2]);
    ZelDisplay_Clear(3, &statuses[3]);
    ZelDisplay_Show(pixels, 2, 3, &statuses[4]);
    ZelDisplay_Show(NULL, 0, 0, &statuses[5]);
    ZelDisplay_ShowFits("D:/a b.fits", &statuses[6]);
    ZelDisplay_ShowFits(NULL, &statuses[7]);
    return ZelDisplay_GetLastError();
}

/* The functions for named viewers, wider pixel types and questions, in this order, with their
 * five statuses: SetName("cam1"), Launch(0), ShowInt32(1 x 2), ShowFloat(2 x 1),
 * Get("scale mode") into answer (size bytes). */
void ZelTestCallNewFromC(const int32_t* ints, const float* floats, char* answer, int size, int* statuses) {
    ZelDisplay_SetName("cam1", &statuses[0]);
    ZelDisplay_Launch(0, &statuses[1]);
    ZelDisplay_ShowInt32(ints, 1, 2, &statuses[2]);
    ZelDisplay_ShowFloat(floats, 2, 1, &statuses[3]);
    ZelDisplay_Get("scale mode", answer, size, &statuses[4]);
}
