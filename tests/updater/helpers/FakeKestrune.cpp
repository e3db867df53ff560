// Stands in for the installed main program in the updater's tests: records how it was started
// and then waits to be ended. It ends by itself after two minutes so that a failed test never
// leaves it behind.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (const char* record = std::getenv("UPDATER_TEST_RECORD")) {
        if (std::FILE* file = std::fopen(record, "a")) {
            std::fprintf(file, "%d", static_cast<int>(getpid()));
            for (int i = 1; i < argc; ++i)
                std::fprintf(file, " %s", argv[i]);
            std::fprintf(file, "\n");
            std::fclose(file);
        }
    }
    alarm(120);
    for (;;)
        pause();
}
