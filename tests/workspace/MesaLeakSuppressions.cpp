// Mesa's software driver (swrast_dri.so, llvmpipe) loses the memory of its selection stage when a
// context that drew in GL_SELECT mode is destroyed: about 512 KiB a context, lost inside the
// driver. The leak checker of a sanitized build reports it at exit; it is not ours, so it is named
// here and the check stays on for everything else. Without the leak checker this function is never
// called.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n";
}
