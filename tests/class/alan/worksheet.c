/* A beginner's worksheet in C that reads the name as a whole line (fgets). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints a fixed transcript around two prompted lines; the count only picks the verdict, as both
   loops have fixed bounds. */
int main(void)
{
    char name[256] = "";
    char count[64] = "";
    printf("Hello World!\n\n");
    for (int i = 0; i < 11; i++) {
        printf("Message loop!\n");
    }
    printf("\n\nINPUT NAME:\n");
    /* Without a flush, a piped prompt could stay buffered during the wait. */
    fflush(stdout);
    if (fgets(name, sizeof name, stdin) != NULL) {
        /* With no line feed, strcspn gives the length, so this rewrites the terminator. */
        name[strcspn(name, "\n")] = '\0';
    }
    printf("Hello %s\n\n\nINPUT LOOP COUNT:\n", name);
    fflush(stdout);
    if (fgets(count, sizeof count, stdin) == NULL || atoi(count) <= 0) {
        printf("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n");
    } else {
        printf("INPUT SUCCESS! LOOP COUNT IS %d\n", atoi(count));
    }
    printf("\n\n");
    for (int x = 0; x <= 30; x++) {
        /* Tested first, since 0, 15 and 30 also divide by 3. */
        if (x % 15 == 0) {
            printf("FIZZ AND BUZZ! %d\n", x);
        } else if (x % 3 == 0) {
            printf("FIZZ! %d\n", x);
        } else if (x % 5 == 0) {
            printf("BUZZ! %d\n", x);
        } else {
            printf("%d\n", x);
        }
    }
    printf("WORKSHEET COMPLETE!\n\n");
    return 0;
}
