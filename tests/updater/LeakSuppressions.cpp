// Allocations that the system's font library makes once per process when GTK first lays out
// text, and keeps until the process ends. The leak checker of a sanitized build reports them at
// exit; they are not the updater's, so they are named here and the check stays on for everything
// else. Without the leak checker this function is never called.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
