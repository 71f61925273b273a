// load_custom_library <library>: CZelDeinterlace loads a custom algorithm library built by another
// compiler, describes its one algorithm and runs it ("msvc-record", id 7, which writes rows, cols
// and its id into the first three pixels); an unknown id is the library's reported failure.
#include <zel/deinterlace/CZelDeinterlace.h>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    using zel::deinterlace::CZelDeinterlace;
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_custom_library LIBRARY\n");
        return 2;
    }
    try {
        CZelDeinterlace deinterlacer;
        if (!deinterlacer.FindCustomLibrary(argv[1]) || deinterlacer.GetCustomCount() != 1) {
            std::printf("load_custom_library: %s did not load with one algorithm\n", argv[1]);
            return 1;
        }
        int id = 0;
        std::string name;
        deinterlacer.GetCustomInfo(0, id, name);
        unsigned short frame[3 * 5] = {};
        deinterlacer.RunAlg(frame, 3, 5, CZelDeinterlace::DEINTERLACE_CUSTOM, id);
        if (id != 7 || name != "msvc-record" || frame[0] != 3 || frame[1] != 5 || frame[2] != 7) {
            std::printf("load_custom_library: got id %d, name \"%s\", pixels %u %u %u\n", id, name.c_str(),
                        frame[0], frame[1], frame[2]);
            return 1;
        }
        try {
            deinterlacer.RunAlg(frame, 3, 5, CZelDeinterlace::DEINTERLACE_CUSTOM, 8);
            std::printf("load_custom_library: an unknown id was run\n");
            return 1;
        } catch (const std::exception& e) {
            if (std::string(e.what()).find("unknown id or too small a frame") == std::string::npos) {
                std::printf("load_custom_library: unexpected failure text: %s\n", e.what());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::printf("load_custom_library: %s\n", e.what());
        return 1;
    }
    std::printf("load_custom_library: msvc-record ran with rows 3, cols 5, id 7: ok\n");
    return 0;
}
