#include <cstdio>

int main()
{
    std::puts("Varnholt: the updater's modes are not built yet");
    return 1;
}
