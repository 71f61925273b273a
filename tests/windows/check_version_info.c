/* check_version_info VERSION FILE...: each file carries a version resource that Windows reads
 * (GetFileVersionInfoW) with file and product version VERSION, the SDK's product name, a company
 * name, the licence in its copyright text and its own file name as the original one. Prints one
 * line per file; exits with 1 at the first file that fails. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* Looks up one named string in the resource's 040904b0 table. The result points into block and is
   valid only as long as its contents are. A missing or empty entry gives an empty string and not
   NULL, so callers can compare or index the result directly. */
static const wchar_t* Text(void* block, const wchar_t* name) {
    wchar_t query[128];
    wchar_t* value = NULL;
    UINT length = 0;
    swprintf(query, sizeof query / sizeof query[0], L"\\StringFileInfo\\040904b0\\%ls", name);
    if (!VerQueryValueW(block, query, (void**)&value, &length) || length == 0)
        return L"";
    return value;
}

static int Check(const wchar_t* path, const wchar_t* version, unsigned major, unsigned minor,
                 unsigned patch) {
    /* Static storage keeps 64 KB off the stack. Each call overwrites it, so no text taken from it
       may be kept for the next file. */
    static char block[65536];
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    const wchar_t* base = path;
    const wchar_t* at;
    /* Leaves base just after the last separator of either kind: bin\a.dll gives a.dll, and a path
       without a separator is used whole. */
    for (at = path; *at; ++at) {
        if (*at == L'\\' || *at == L'/')
            base = at + 1;
    }
    /* The size is checked before the call that fills block, so a resource larger than the buffer
       is refused and not cut short. */
    if (size == 0 || size > sizeof block || !GetFileVersionInfoW(path, 0, size, block)) {
        wprintf(L"%ls: no version resource (error %lu)\n", path, GetLastError());
        return 0;
    }
    /* Each 32-bit half packs two 16-bit numbers. For 1.2.3 the MS half is 0x00010002 and the LS
       half 0x00030000, so the fourth number has to be 0. The length is tested before any field is
       read. */
    if (!VerQueryValueW(block, L"\\", (void**)&fixed, &length) || length < sizeof *fixed ||
        fixed->dwFileVersionMS != ((major << 16) | minor) || fixed->dwFileVersionLS != (patch << 16) ||
        fixed->dwProductVersionMS != fixed->dwFileVersionMS ||
        fixed->dwProductVersionLS != fixed->dwFileVersionLS) {
        wprintf(L"%ls: the fixed file and product version are not %u.%u.%u.0\n", path, major, minor, patch);
        return 0;
    }
    if (wcscmp(Text(block, L"FileVersion"), version) != 0 ||
        wcscmp(Text(block, L"ProductVersion"), version) != 0 ||
        wcscmp(Text(block, L"ProductName"), L"Zel camera SDK") != 0 ||
        Text(block, L"CompanyName")[0] == L'\0' ||
        wcsstr(Text(block, L"LegalCopyright"), L"MIT licence") == NULL ||
        _wcsicmp(Text(block, L"OriginalFilename"), base) != 0) {
        wprintf(L"%ls: version texts \"%ls\" \"%ls\" \"%ls\" \"%ls\" \"%ls\" \"%ls\"\n", path,
                Text(block, L"FileVersion"), Text(block, L"ProductVersion"), Text(block, L"ProductName"),
                Text(block, L"CompanyName"), Text(block, L"LegalCopyright"),
                Text(block, L"OriginalFilename"));
        return 0;
    }
    wprintf(L"%ls: %ls %ls, %ls\n", base, Text(block, L"ProductName"), version,
            Text(block, L"FileDescription"));
    return 1;
}

int wmain(int argc, wchar_t** argv) {
    unsigned major = 0, minor = 0, patch = 0;
    int i;
    /* All three numbers have to be read: 1.2 yields two and ends in the usage message with exit
       code 2, which keeps a wrong call apart from a failed check (1). */
    if (argc < 3 || swscanf(argv[1], L"%u.%u.%u", &major, &minor, &patch) != 3) {
        fwprintf(stderr, L"usage: check_version_info MAJOR.MINOR.PATCH FILE...\n");
        return 2;
    }
    for (i = 2; i < argc; ++i) {
        if (!Check(argv[i], argv[1], major, minor, patch))
            return 1;
    }
    return 0;
}
