#include "app/ProgramMain.h"
#include "platform/alloc/AllocatorSettings.h"

// The program's body lives in KestruneCore, so the end-to-end tests run the same program.
int main(int argc, char* argv[])
{
    ApplyAllocatorSettings();
    return ProgramMain(argc, argv);
}
