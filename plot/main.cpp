#include "plot/stages.h"

int main()
{
    return RunSequence();
}
