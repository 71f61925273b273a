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
