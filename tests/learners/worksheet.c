/* A learner's worksheet in C with stdio: correct as it stands, and built once
 * more for each fault that the checker must recognise (-DFAULT_...). */
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(FAULT_BACKGROUND) || defined(FAULT_SLEEP) || defined(FAULT_NOTE_AT_TERMINAL) ||      \
    defined(FAULT_SLOW_PROMPT)
#include <unistd.h>
#endif
#if defined(FAULT_BACKGROUND) && defined(_WIN32)
#include <windows.h>
/* A copy of this program, told by LEARNER_BACKGROUND to wait a minute: left
 * behind, holding standard output open (Windows has no fork()). */
static void leave_copy_running(void)
{
    char path[MAX_PATH];
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (GetModuleFileNameA(NULL, path, sizeof path) == 0)
        return;
    SetEnvironmentVariableA("LEARNER_BACKGROUND", "1");
    if (CreateProcessA(path, NULL, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}
#endif
#ifdef FAULT_TIMED_COUNT /* the count's line: what comes until 300 ms pass without more */
#include <poll.h>
#include <unistd.h>
static long timed_count(void)
{
    char line[8192]; /* room for a count of any length that a learner would try */
    size_t n = 0;
    struct pollfd more = {0, POLLIN, 0};
    while (n == 0 && read(0, line, 1) == 1)
        if (!isspace((unsigned char)line[0]))
            n = 1;
    while (n > 0 && n + 1 < sizeof line && poll(&more, 1, 300) > 0 && read(0, line + n, 1) == 1 &&
           line[n] != '\n')
        n++;
    line[n] = '\0';
    return strtol(line, NULL, 10);
}
#endif
#ifdef FAULT_WRAPPING_SUM
#include <stdint.h>
#endif
#if defined(FAULT_WIDE_SPACE) || defined(FAULT_LOCALE_GROUPING)
#include <locale.h>
#endif
#ifdef FAULT_WIDE_SPACE
#include <wchar.h>
#include <wctype.h>
#endif
#ifdef FAULT_CRLF /* every line ends in CR LF, as a program written for Windows writes them */
#include <stdarg.h>
static int crlf_printf(const char *format, ...)
{
    char text[256];
    int n, i;
    va_list ap;
    va_start(ap, format);
    n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    for (i = 0; i < n && i < (int)sizeof text - 1; i++) {
        if (text[i] == '\n')
            putchar('\r');
        putchar(text[i]);
    }
    return n;
}
#define printf crlf_printf
#endif

#ifdef FAULT_WIDE_SPACE
/* Whether the bytes from `c` on are a white-space character of the locale's:
 * then they are taken; else the bytes after `c` are put back. */
static int wide_space_ahead(int c)
{
    char bytes[MB_LEN_MAX];
    size_t n = 0, got;
    mbstate_t state;
    wchar_t wc;
    memset(&state, 0, sizeof state);
    bytes[n++] = (char)c;
    while ((got = mbrtowc(&wc, bytes, n, &state)) == (size_t)-2 && n < sizeof bytes) {
        int next = getchar();
        if (next == EOF)
            break;
        bytes[n++] = (char)next;
        memset(&state, 0, sizeof state);
    }
    if (got != (size_t)-1 && got != (size_t)-2 && n > 1 && iswspace((wint_t)wc))
        return 1;
    while (n > 1) /* stdio puts back one byte surely; glibc takes more */
        ungetc((unsigned char)bytes[--n], stdin);
    return 0;
}
#endif

#ifdef FAULT_SIGNALS /* no fault: it says which signals it started with ignored or blocked */
/* From /proc/self/status, where the kernel shows every signal (glibc's own 32
 * and 33 too, which sigaction will not tell): "SigIgn: 0000000180000000". */
static void started_signals(void)
{
    char line[256];
    FILE *status = fopen("/proc/self/status", "r");
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        if ((strncmp(line, "SigIgn:", 7) == 0 || strncmp(line, "SigBlk:", 7) == 0) &&
            strtoull(line + 7, NULL, 16) != 0) {
            fputs(line, stderr);
        }
    }
    if (status == NULL) {
        fputs("no /proc/self/status\n", stderr);
    } else {
        fclose(status);
    }
}
#endif

#ifdef FAULT_READ_IN_THREAD /* no fault: all of it runs in a thread other than the first */
#include <pthread.h>
static int worksheet(void);
static void *in_thread(void *status)
{
    *(int *)status = worksheet();
    return NULL;
}
int main(void)
{
    pthread_t thread;
    int status = 1;
    if (pthread_create(&thread, NULL, in_thread, &status) != 0 || pthread_join(thread, NULL) != 0)
        return 1;
    return status;
}
static int worksheet(void)
#elif defined(FAULT_HELP_ARG)
int main(int argc, char **argv)
#else
int main(void)
#endif
{
    int i, x, c, ended = 0, sign = 1, digits = 0;
    long long value = 0;
#ifdef FAULT_WRAPPING_SUM
    uint64_t sum = 0;
#endif
#ifdef FAULT_DIGIT_LIMIT
    char text[64];
#endif
#ifdef FAULT_NAME_ARRAY /* the name in an array of 50, as scanf("%s") fills it: past its end */
    char array[50];
#endif
#ifdef FAULT_FIXED_NAME /* the name in a buffer of 128 MiB, never more: a longer one is cut */
    static char fixed[128 << 20];
    size_t size = 0, cap = sizeof fixed;
    char *name = fixed;
#else
    size_t size = 0, cap = 16;
    char *name = malloc(cap);
#endif

#ifdef FAULT_SIGNALS
    started_signals();
#endif
#if defined(FAULT_BACKGROUND) && defined(_WIN32)
    if (getenv("LEARNER_BACKGROUND") != NULL) {
        Sleep(60000);
        return 0;
    }
#endif
#ifdef FAULT_HELP_ARG /* -h shows how to use it */
    if (argc > 1 && strcmp(argv[1], "-h") == 0) {
        printf("usage: %s\n", argv[0]);
        return 0;
    }
#endif
#ifdef FAULT_TIMED_COUNT /* unbuffered, so that poll() sees what the name read has not taken */
    setvbuf(stdin, NULL, _IONBF, 0);
#endif
#ifdef FAULT_NOTE_AT_TERMINAL /* a note for whoever sits at the terminal */
    if (isatty(2))
        fprintf(stderr, "(type your name, then a number)\n");
#endif

#ifdef FAULT_WIDE_SPACE
    setlocale(LC_ALL, "C.UTF-8");
#endif
#ifdef FAULT_LOCALE_GROUPING /* the user's locale, whose numbers may group their digits */
    setlocale(LC_ALL, "");
#endif
#ifdef FAULT_ONE_LINE_FEED /* the greeting with one line feed, not two */
    printf("Hello World!\n");
#else
    printf("Hello World!\n\n");
#endif
#ifdef FAULT_CONTROL_BYTES /* 3 MiB of bytes that each take several in a report, to both streams */
    setvbuf(stderr, NULL, _IOFBF, 1 << 16); /* in blocks, as stdout: not a write for each byte */
    for (i = 0; i < 3 << 20; i++) {
        putchar(i % 100 == 99 ? '\n' : "\x01\x1b\"<&'\x7f\\\t\r"[i % 10]);
        fputc(i % 100 == 99 ? '\n' : "\x02\"<"[i % 3], stderr);
    }
#endif
#ifdef FAULT_TEN_LINES
    for (i = 0; i < 10; i++)
#else
    for (i = 0; i <= 10; i++)
#endif
        printf("Message loop!\n");
    printf("\n\n");
#ifdef FAULT_SLOW_PROMPT /* no fault: it sleeps before it asks, and is slow, not waiting */
    sleep(2);
#endif

    printf("INPUT NAME:\n");
#ifndef FAULT_NO_FLUSH
    fflush(stdout);
#endif
#ifdef FAULT_HANG
    for (;;)
        getchar(); /* reads on after the end of the input */
#endif
#ifdef FAULT_SLEEP
    for (;;)
        sleep(60); /* waits, but not for input */
#endif
#ifdef FAULT_STREAM_NAME /* no fault: the name is written as it is read, never held */
    while ((c = getchar()) != EOF && isspace(c))
        ;
    printf("Hello ");
#ifdef _WIN32
    for (; c != EOF && !isspace(c); c = getchar())
        putchar(c);
#else /* a byte at a time, without a lock for each */
    for (; c != EOF && !isspace(c); c = getchar_unlocked())
        putchar_unlocked(c);
#endif
    if (c == EOF)
        ended = 1;
    else
        ungetc(c, stdin);
    printf("\n\n\n");
#else
    while ((c = getchar()) != EOF && isspace(c))
        ;
#ifdef FAULT_LINE_AS_NAME
    while (c != EOF && c != '\n') {
#elif defined(FAULT_SEPARATORS_END_NAME) /* the file, group, record and unit separators too */
    while (c != EOF && !isspace(c) && !(c >= 0x1c && c <= 0x1f)) {
#else
    while (c != EOF && !isspace(c)) {
#endif
#ifdef FAULT_WIDE_SPACE /* a character of the locale's, and its white space, ends the name */
        if (c >= 0x80 && wide_space_ahead(c)) {
            c = getchar(); /* the white space is taken, as a byte of it would be */
            break;
        }
#endif
#ifdef FAULT_FIXED_NAME
        if (size + 1 == cap)
            break; /* the rest of the name is left for the count */
#endif
        if (size + 1 == cap) {
            char *more = realloc(name, cap * 2);
            if (more == NULL) { /* storage ran out: keep what was read, read no count */
#ifdef FAULT_SPIN_WHEN_FULL /* neither keeps what it read nor ends */
                for (;;)
                    ;
#endif
                ended = 1;
                break;
            }
            name = more;
            cap *= 2;
        }
        name[size++] = (char)c;
        c = getchar();
    }
#ifdef FAULT_NAME_FROM_USER /* no name typed: the user's login name instead */
    if (size == 0 && getenv("USER") != NULL) {
        size = strlen(getenv("USER"));
        free(name);
        name = malloc(size + 1);
        memcpy(name, getenv("USER"), size);
    }
#endif
#ifdef FAULT_GARBAGE_WHEN_CLOSED /* greets a buffer that no read filled */
    if (c == EOF && ferror(stdin)) {
        memcpy(name, "\xda\xda\xfe\xca\0\x01", 6);
        size = 6;
    }
#endif
    if (c == EOF)
        ended = 1;
    else if (!ended)
        ungetc(c, stdin);
    printf("Hello ");
#ifdef FAULT_NAME_ARRAY
    memcpy(array, name, size); /* as scanf("%s", array) would */
    fwrite(array, 1, size, stdout);
#else
    fwrite(name, 1, size, stdout);
#endif
#ifdef FAULT_TRAILING_SPACE
    printf(" ");
#endif
#ifdef FAULT_EXCLAIMED_NAME
    printf("!");
#endif
#ifdef FAULT_ENDS_AFTER_NAME /* the greeting, with no line feed, is all */
    return 0;
#endif
    printf("\n\n\n");
#endif
    fflush(stdout);

    printf("INPUT LOOP COUNT:\n");
#ifndef FAULT_NO_FLUSH
    fflush(stdout);
#endif
    if (!ended) {
#ifdef FAULT_TIMED_COUNT
        value = timed_count();
        value = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
    }
    if (0) { /* the count as read below: not in this program */
#endif
#ifdef FAULT_COUNT_AS_LINE /* the count read as a line: the rest of the name's line */
        char line[64];
        value = fgets(line, sizeof line, stdin) != NULL ? strtol(line, NULL, 10) : 0;
        value = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
    }
    if (0) { /* the count as read below: not in this program */
#endif
#ifdef FAULT_NUL_BEFORE_COUNT
        while ((c = getchar()) != EOF && (isspace(c) || c == '\0'))
#else
        while ((c = getchar()) != EOF && isspace(c))
#endif
            ;
#ifdef FAULT_LAST_SIGN /* a run of signs is read, and the last one wins */
        while (c == '+' || c == '-') {
#else
        if (c == '+' || c == '-') {
#endif
            sign = c == '-' ? -1 : 1;
            c = getchar();
        }
#ifdef FAULT_TEN_DIGITS /* at most ten digits after any leading zeros; the rest unread */
        for (; c != EOF && isdigit(c) && (value == 0 || value < 1000000000); c = getchar(), digits++)
#else
        for (; c != EOF && isdigit(c); c = getchar(), digits++)
#endif
#ifdef FAULT_WRAPPING_SUM /* summed in 64 bits, which wrap past 2^64, then clamped */
            sum = sum * 10 + (uint64_t)(c - '0');
        value = sum > (uint64_t)INT_MAX + 1 ? (long long)INT_MAX + 1 : (long long)sum;
#elif defined(FAULT_DIGIT_LIMIT) /* the digits kept as text, in a buffer of 64 */
            if (digits < (int)sizeof text - 1)
                text[digits] = (char)c;
        if (digits > (int)sizeof text - 1) /* too long to be a number */
            digits = 0;
        text[digits] = '\0';
        value = strtoll(text, NULL, 10);
        value = value > (long long)INT_MAX + 1 ? (long long)INT_MAX + 1 : value;
#else
            if (value <= (long long)INT_MAX + 1)
                value = value * 10 + (c - '0');
#endif
#ifdef FAULT_CRASH_ON_WORD /* a count that is not a number is used as one: a crash */
        if (digits == 0 && c != EOF && !isspace(c))
            *(volatile int *)0 = 1;
#endif
        if (c != EOF)
            ungetc(c, stdin);
#ifdef FAULT_SPIN_AT_END /* the rest of the count's line emptied: for ever, where it has no end */
        while ((c = getchar()) != '\n')
            ;
#endif
        value = digits == 0 ? 0 : sign * value;
        value = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
    }
#ifdef FAULT_CLOSE_INPUT /* correct: nothing more is read, so the input may go */
    fclose(stdin);
#endif
#ifdef FAULT_ACCEPTS_ZERO /* every count is said to succeed, 0 and negative ones too */
    if (1)
#else
    if (value > 0)
#endif
#ifdef FAULT_LOCALE_GROUPING /* 2,147,483,647 in en_US.UTF-8, 2.147.483.647 in de_DE.UTF-8 */
        printf("INPUT SUCCESS! LOOP COUNT IS %'d\n", (int)value);
#else
        printf("INPUT SUCCESS! LOOP COUNT IS %d\n", (int)value);
#endif
    else
#ifdef FAULT_TYPO
        printf("SYNTAX EROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n");
#else
        printf("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n");
#endif
    printf("\n\n");

#if defined(FAULT_CRASH)
    *(volatile int *)0 = 1;
#endif
#ifdef FAULT_FLOOD
    for (;;)
        printf("FIZZ! %d\n", 3);
#endif
#ifdef FAULT_COUNT_FROM_ONE
    for (x = 1; x <= 30; x++) {
#elif defined(FAULT_LOOP_COUNT_DRIVES)
    for (x = 0; x < value; x++) {
#else
    for (x = 0; x <= 30; x++) {
#endif
#ifdef FAULT_RULE_ORDER
        if (x % 3 == 0)
            printf("FIZZ! %d\n", x);
        else if (x % 15 == 0)
            printf("FIZZ AND BUZZ! %d\n", x);
#else
        if (x % 15 == 0)
            printf("FIZZ AND BUZZ! %d\n", x);
        else if (x % 3 == 0)
            printf("FIZZ! %d\n", x);
#endif
        else if (x % 5 == 0)
            printf("BUZZ! %d\n", x);
        else
            printf("%d\n", x);
    }
#ifdef FAULT_MARKUP /* output that would act in a page, were it not escaped */
    printf("<script>document.title='x'</script><img src=x onerror=\"document.title='y'\">"
           "</pre></details></td></tr></table><style>body{display:none}</style>\n");
    fprintf(stderr, "</code><script>document.title='z'</script>\n");
#endif
#ifdef FAULT_NOT_TEXT
    fwrite("\0\xff\xfe]]><script>\x1b[2J", 1, 18, stdout);
#endif
#ifdef FAULT_NO_LAST_BLANK
    printf("WORKSHEET COMPLETE!\n");
#else
    printf("WORKSHEET COMPLETE!\n\n");
#endif
#ifndef FAULT_FIXED_NAME
    free(name);
#endif
#ifdef FAULT_BACKGROUND
    fflush(stdout);
#ifdef _WIN32
    leave_copy_running();
#else
    if (fork() == 0) { /* left behind, holding standard output open */
        sleep(60);
        _exit(0);
    }
#endif
#endif
#ifdef FAULT_STDERR
    fprintf(stderr, "done\n");
#endif
#ifdef FAULT_EXIT_ONE
    return 1;
#else
    return 0;
#endif
}
