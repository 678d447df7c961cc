// The smallest C++ program that prints one line: the floor that sinkos's
// start-up is compared with. compare.sh builds it with the compiler and
// release flags of the sinkos build.

#include <iostream>

int main()
{
    std::cout << "zadej rozsahy x :" << std::endl;
}
