/* A worksheet that does not compile: a statement without its semicolon. */
#include <stdio.h>

int main(void)
{
    printf("Hello World!\n\n")
    return 0;
}
