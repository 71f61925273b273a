/* Loads DLLs one by one by their full paths, as a JVM's System.load does, and looks up names in
 * the last one, as the JVM looks up a class's natives:
 *
 *   jni_load_probe.exe <folder> <dll>... -- <name>...
 *
 * It lives in a folder of its own and links nothing but Windows itself, so a DLL loads only if
 * what it imports was loaded before it from <folder>, or is Windows' own. Prints one line per DLL
 * and per name; exits 1 at the first failure. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: jni_load_probe <folder> <dll>... -- <name>...\n");
        return 2;
    }
    const char* folder = argv[1];
    HMODULE last = NULL;
    int i = 2;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        char path[MAX_PATH * 4];
        snprintf(path, sizeof path, "%s\\%s", folder, argv[i]);
        last = LoadLibraryA(path);
        if (last == NULL) {
            printf("cannot load %s: error %lu\n", path, (unsigned long)GetLastError());
            return 1;
        }
        char loaded[MAX_PATH * 4];
        GetModuleFileNameA(last, loaded, sizeof loaded);
        printf("loaded %s\n", loaded);
    }
    if (last == NULL) {
        fprintf(stderr, "no DLL given\n");
        return 2;
    }
    int names = 0;
    for (++i; i < argc; ++i, ++names) {
        if (GetProcAddress(last, argv[i]) == NULL) {
            printf("%s not found in the last DLL\n", argv[i]);
            return 1;
        }
        printf("found %s\n", argv[i]);
    }
    printf("%d names found\n", names);
    return 0;
}
