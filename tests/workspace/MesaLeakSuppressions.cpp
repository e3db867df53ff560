// Mesa's software driver (swrast_dri.so, llvmpipe) loses the memory of its selection stage when a
// context that drew in GL_SELECT mode is destroyed: about 512 KiB a context, lost inside the
// driver. The leak checker of a sanitized build reports it at exit; it is not ours, so it is named
// here and the check stays on for everything else. Without the leak checker this function is never
// called.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n";
}

// The leak checker's stop-the-world tracer follows the dynamic TLS blocks it has seen handed
// out; after Mesa's GL threads have come and gone it can meet a stale block and crash
// ("Tracer caught signal 11") instead of checking, depending on nothing more than the size of
// the environment. Not following them keeps the check working; dynamic TLS holds none of our
// allocations.
extern "C" const char* __lsan_default_options()
{
    return "intercept_tls_get_addr=0";
}
