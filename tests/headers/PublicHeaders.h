// Every public header of the SDK, C++ and C.
#include <zel/ZelVersion.h>
#include <zel/deinterlace/CZelDeinterlace.h>
#include <zel/deinterlace/ZelCustomAlgorithm.h>
#include <zel/deinterlace/ZelDeinterlace.h>
#include <zel/display/CZelDisplay.h>
#include <zel/display/ZelDisplay.h>
#include <zel/tiff/CZelTiffFile.h>
#include <zel/tiff/ZelTiffFile.h>
