/* floor: reads all of standard input into one growing buffer and writes it
 * back. The least that any program that keeps a whole name in memory and
 * writes it out again can do; the benchmark's time reference. */
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    size_t cap = 1 << 16;
    size_t len = 0;
    char* buf = malloc(cap);
    while (buf != NULL) {
        if (len == cap) {
            char* grown = realloc(buf, cap * 2);
            if (grown == NULL) {
                break;
            }
            buf = grown;
            cap *= 2;
        }
        const ssize_t got = read(0, buf + len, cap - len);
        if (got <= 0) {
            break;
        }
        len += (size_t)got;
    }
    for (size_t off = 0; buf != NULL && off < len;) {
        const ssize_t put = write(1, buf + off, len - off);
        if (put <= 0) {
            break;
        }
        off += (size_t)put;
    }
    free(buf);
    return 0;
}
