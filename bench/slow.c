/* A correct program that needs 0.4 s of processor time before it starts, as a
 * large runtime does: it spins that long, then becomes the program PROGRAM. */
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    (void)argc;
    while (clock() < CLOCKS_PER_SEC * 2 / 5)
        ;
    argv[0] = PROGRAM;
    execv(PROGRAM, argv);
    return 127;
}
