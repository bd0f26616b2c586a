/* A correct program that needs 0.4 s of processor time before it starts, as a
 * large runtime does: it spins that long, then does what the correct C learner
 * does (its own code: a program that started another in its place would be
 * taken for a proxy of it). */
#include <time.h>
#define main correct_learner
#include "../tests/learners/worksheet.c"
#undef main

int main(void)
{
    while (clock() < CLOCKS_PER_SEC * 2 / 5)
        ;
    return correct_learner();
}
