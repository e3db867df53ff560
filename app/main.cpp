#include <cstdio>

int main()
{
    std::puts("Kestrune: the user interface is not built yet; the geometry kernel, the slicing "
              "engine and the printer link are libraries beside this program");
    return 0;
}
