#include "app/ProgramMain.h"

// The program's body lives in KestruneCore, so the end-to-end tests run the same program.
int main(int argc, char* argv[])
{
    return ProgramMain(argc, argv);
}
