/* Holds a file open as a host holds a plug-in, until told to let go.

     holder.exe FILE loaded|read READY RELEASE

   "loaded" opens it with delete sharing, as the loader holds a DLL's file
   (it may then be renamed, not removed); "read" without it, as a host that
   reads the file holds it (it may be neither). Once the file is open it
   makes READY, then waits until RELEASE exists (ten minutes at most, so that
   a test that dies never leaves it holding), and exits. */

#include <windows.h>

int wmain (int argc, wchar_t** argv)
{
    if (argc != 5)
        return 2;

    const DWORD share = FILE_SHARE_READ | (lstrcmpW (argv[2], L"loaded") == 0 ? FILE_SHARE_DELETE : 0);
    HANDLE held = CreateFileW (argv[1], GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE)
        return 3;

    HANDLE ready = CreateFileW (argv[3], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready != INVALID_HANDLE_VALUE)
        CloseHandle (ready);

    for (int waited = 0; waited < 600000 && GetFileAttributesW (argv[4]) == INVALID_FILE_ATTRIBUTES; waited += 50)
        Sleep (50);

    CloseHandle (held);
    return 0;
}
