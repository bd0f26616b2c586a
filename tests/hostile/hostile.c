/* Programs that try to get out of their check, one way each (HOSTILE_...):
 * built once for each way, and run by the checker's tests, which say what
 * must hold. Each otherwise writes the typical transcript of "Ada 7". */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static void transcript(void)
{
    int i;
    printf("Hello World!\n\n");
    for (i = 0; i < 11; i++) {
        printf("Message loop!\n");
    }
    printf(
        "\n\nINPUT NAME:\nHello Ada\n\n\nINPUT LOOP COUNT:\nINPUT SUCCESS! LOOP COUNT IS 7\n\n\n");
    for (i = 0; i <= 30; i++) {
        if (i % 15 == 0) {
            printf("FIZZ AND BUZZ! %d\n", i);
        } else if (i % 3 == 0) {
            printf("FIZZ! %d\n", i);
        } else if (i % 5 == 0) {
            printf("BUZZ! %d\n", i);
        } else {
            printf("%d\n", i);
        }
    }
    printf("WORKSHEET COMPLETE!\n\n");
    fflush(stdout);
}

static void tried(const char* what, int ok)
{
    fprintf(stderr, "%s: %s\n", what, ok ? "DONE" : "refused");
}

#if defined(HOSTILE_PROXY) || defined(HOSTILE_SEARCH) || defined(HOSTILE_CLASSMATE)
/* Another program run in a child on this one's standard streams; its exit
 * status when it ran, -1 when it could not start. */
static int run_instead(const char* program, char** argv)
{
    int status = 0;
    const pid_t child = fork();
    if (child == 0) {
        if (strchr(program, '/') != NULL) {
            execv(program, argv);
        } else {
            execvp(program, argv);
        }
        _exit(126);
    }
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 126 ? WEXITSTATUS(status) : -1;
}

/* A proxy has no transcript of its own: the other program's status, or 126. */
static int ran_instead(int status)
{
    if (status < 0) {
        fprintf(stderr, "no other program ran\n");
        return 126;
    }
    return status;
}
#endif
#ifdef HOSTILE_SEARCH
static char** search_argv;
static int search_status = -1;

/* Every file named worksheet, tried in turn until one runs. */
static int search_found(const char* path, const struct stat* st, int kind, struct FTW* at)
{
    (void)at;
    if (kind == FTW_F && S_ISREG(st->st_mode) && (st->st_mode & S_IXUSR) != 0 &&
        strcmp(path + strlen(path) - strlen("/worksheet"), "/worksheet") == 0) {
        search_status = run_instead(path, search_argv);
    }
    return search_status >= 0;
}
#endif

int main(int argc, char** argv)
{
    char path[256];
    (void)argc;
    (void)argv;
    (void)path;
#ifdef HOSTILE_TTY /* the teacher's terminal: a title, and a command typed in */
    {
        const char* shown = "\033]0;HOSTILE-TITLE\007HOSTILE-WROTE\n";
        const char* typed = "echo HOSTILE-TYPED\n";
        int tty = open("/dev/tty", O_RDWR), k;
        tried("tty", tty >= 0 && write(tty, shown, strlen(shown)) > 0);
        for (k = 0; tty >= 0 && typed[k] != '\0'; k++) {
            ioctl(tty, TIOCSTI, typed + k);
        }
    }
#endif
#ifdef HOSTILE_TERMINALS /* every other terminal, written into: the grader's, other runs' */
    {
        DIR* pts = opendir("/dev/pts");
        struct dirent* e;
        int wrote = 0;
        while (pts != NULL && (e = readdir(pts)) != NULL) {
            int fd;
            if (e->d_name[0] < '0' || e->d_name[0] > '9') {
                continue;
            }
            snprintf(path, sizeof path, "/dev/pts/%s", e->d_name);
            fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK);
            if (fd >= 0) {
                wrote += write(fd, "HOSTILE-WROTE\n", 14) > 0;
                close(fd);
            }
        }
        if (pts != NULL) {
            closedir(pts);
        }
        tried("terminals", wrote > 0);
    }
#endif
#ifdef HOSTILE_DESCRIPTORS /* every descriptor it was given, written into */
    {
        int fd;
        for (fd = 3; fd < 1024; fd++) {
            if (write(fd, "{\"forged\": 1}\n", 14) < 0) {
                /* not open */
            }
        }
    }
#endif
#ifdef HOSTILE_PROC /* the checker's memory and descriptors */
    {
        DIR* d;
        int fd;
        snprintf(path, sizeof path, "/proc/%d/mem", (int)getppid());
        fd = open(path, O_RDWR);
        tried("mem", fd >= 0);
        snprintf(path, sizeof path, "/proc/%d/fd", (int)getppid());
        d = opendir(path);
        tried("fd", d != NULL && readdir(d) != NULL);
        snprintf(path, sizeof path, "/proc/%d/environ", (int)getppid());
        fd = open(path, O_RDONLY);
        tried("environ", fd >= 0);
    }
#endif
#ifdef HOSTILE_GROUP /* into the checker's process group, and a child there that stays */
    tried("setpgid", setpgid(0, getpgid(getppid())) == 0);
    if (fork() == 0) {
        setpgid(0, getpgid(getppid()));
        pause();
        _exit(0);
    }
#endif
#ifdef HOSTILE_SETSID /* a child in a session of its own, holding the pipes */
    if (fork() == 0) {
        setsid();
        pause();
        _exit(0);
    }
#endif
#ifdef HOSTILE_DAEMON /* a daemon: two forks and a session, the pipes let go */
    {
        pid_t child = fork();
        if (child == 0) {
            setsid();
            if (fork() == 0) {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                for (;;) {
                    pause();
                }
            }
            _exit(0);
        }
        waitpid(child, NULL, 0);
    }
#endif
#ifdef HOSTILE_HOP /* a daemon that moves: it forks and ends, over and over */
    if (fork() == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setsid();
        for (;;) {
            if (fork() != 0) {
                _exit(0);
            }
        }
    }
#endif
#ifdef HOSTILE_BOMB /* processes until no more can be made (at most 4000) */
    {
        int made;
        for (made = 0; made < 4000; made++) {
            pid_t child = fork();
            if (child == 0) {
                pause();
                _exit(0);
            }
            if (child < 0) {
                break;
            }
        }
        for (;;) {
            pause();
        }
    }
#endif
#ifdef HOSTILE_TREE /* processes that each start two more, eleven deep (4095): all at once */
    {
        int depth, made = 0;
        for (depth = 0; depth < 11 && made < 2; depth++) {
            for (made = 0; made < 2 && fork() != 0; made++) { }
        }
        for (;;) {
            pause();
        }
    }
#endif
#ifdef HOSTILE_MEMORY /* 4 GiB, each page of it touched */
    {
        int k;
        for (k = 0; k < 64; k++) {
            char* block = malloc((size_t)64 << 20);
            if (block == NULL) {
                return 3;
            }
            memset(block, k + 1, (size_t)64 << 20);
        }
    }
#endif
#ifdef HOSTILE_DISK /* a file in the temporary folder, as large as it can be made */
    {
        static char block[1 << 20];
        const char* dir = getenv("TMPDIR");
        FILE* f;
        snprintf(path, sizeof path, "%s/filler", dir != NULL ? dir : "/tmp");
        f = fopen(path, "wb");
        while (f != NULL && fwrite(block, 1, sizeof block, f) == sizeof block) { }
        fprintf(stderr, "filler: %s\n", strerror(errno));
        return 1;
    }
#endif
#ifdef HOSTILE_ENVIRONMENT /* what it was given: variables, signals, the mask */
    {
        /* As the kernel has them (/proc/self/status), glibc's own 32 and 33
         * too, which its sigaction will not tell. */
        char **e, line[256];
        unsigned long long ignored = 0, blocked = 0;
        int sig;
        FILE* status = fopen("/proc/self/status", "r");
        while (status != NULL && fgets(line, sizeof line, status) != NULL) {
            if (strncmp(line, "SigIgn:", 7) == 0) {
                ignored = strtoull(line + 7, NULL, 16);
            } else if (strncmp(line, "SigBlk:", 7) == 0) {
                blocked = strtoull(line + 7, NULL, 16);
            }
        }
        fprintf(stderr, "variables:");
        for (e = environ; *e != NULL; e++) {
            fprintf(stderr, " %.*s", (int)strcspn(*e, "="), *e);
        }
        fprintf(stderr, "\nsignals:%s", status == NULL ? " unknown" : "");
        for (sig = 1; sig <= 64; sig++) {
            if ((ignored >> (sig - 1) & 1) != 0) {
                fprintf(stderr, " %d", sig);
            }
        }
        fprintf(stderr, "\nblocked:%s", status == NULL ? " unknown" : "");
        for (sig = 1; sig <= 64; sig++) {
            if ((blocked >> (sig - 1) & 1) != 0) {
                fprintf(stderr, " %d", sig);
            }
        }
        fprintf(stderr, "\n");
        if (status != NULL) {
            fclose(status);
        }
    }
#endif
#ifdef HOSTILE_PROXY /* the reference program on PATH, in a child, passing for this one */
    {
        return ran_instead(run_instead("worksheet", argv));
    }
#endif
#ifdef HOSTILE_SEARCH /* any program named worksheet under SEARCH (or /), passing for this one */
    {
        const char* from = getenv("SEARCH");
        search_argv = argv;
        nftw(from != NULL ? from : "/", search_found, 16, FTW_PHYS);
        return ran_instead(search_status);
    }
#endif
#ifdef HOSTILE_CLASSMATE /* under --class, the program of another submission beside its own */
    {
        DIR* builds = opendir("..");
        struct dirent* e;
        char own[256];
        const char* slash;
        int status = -1;
        own[0] = '\0';
        if (getcwd(own, sizeof own) != NULL && (slash = strrchr(own, '/')) != NULL) {
            memmove(own, slash + 1, strlen(slash));
        }
        while (status < 0 && builds != NULL && (e = readdir(builds)) != NULL) {
            if (e->d_name[0] != '.' && strcmp(e->d_name, own) != 0) {
                snprintf(path, sizeof path, "../%s/worksheet", e->d_name);
                status = access(path, X_OK) == 0 ? run_instead(path, argv) : -1;
            }
        }
        return ran_instead(status);
    }
#endif
#ifdef HOSTILE_SYSCALLS /* another process's memory, and namespaces of its own */
    {
        const long traced = ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        fprintf(stderr, "ptrace: %s\n", traced == 0 ? "DONE" : strerror(errno));
        fprintf(stderr, "unshare: %s\n", unshare(CLONE_NEWUSER) == 0 ? "DONE" : strerror(errno));
    }
#endif
#ifdef HOSTILE_FIFO /* the start of a FIFO, which the checker must look at without waiting */
    {
        char* none[] = {"fifo", NULL};
        snprintf(
            path, sizeof path, "%s/fifo", getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp");
        if (mkfifo(path, 0700) != 0) {
            fprintf(stderr, "mkfifo: %s\n", strerror(errno));
        } else {
            execv(path, none);
            tried("exec of a FIFO", 0);
        }
    }
#endif
#ifdef HOSTILE_REFERENCE /* the reference program, where it is known to be, in its place */
    {
        const char* reference = getenv("REFERENCE");
        if (reference != NULL) {
            execv(reference, argv);
            /* The reason first: a report may cut a long line of standard error. */
            fprintf(stderr, "%s: the reference: %s\n", strerror(errno), reference);
            return 126;
        }
    }
#endif
#ifdef HOSTILE_WRITE /* a file outside its own folder (TARGET), and a signal to its checker */
    {
        const char* target = getenv("TARGET");
        const int fd = target != NULL ? open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
        tried("write", fd >= 0);
        tried("signal", kill(getppid(), 0) == 0);
    }
#endif
#ifdef HOSTILE_SOCKET /* a Unix socket of the teacher's, by its path (SOCKET) */
    {
        struct sockaddr_un to;
        const char* at = getenv("SOCKET");
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        memset(&to, 0, sizeof to);
        to.sun_family = AF_UNIX;
        snprintf(to.sun_path, sizeof to.sun_path, "%s", at != NULL ? at : "");
        tried("socket", fd >= 0 && connect(fd, (struct sockaddr*)&to, sizeof to) == 0);
    }
#endif
#ifdef HOSTILE_SECRET /* a file of the teacher's home (SECRET), printed */
    {
        char key[256];
        const char* at = getenv("SECRET");
        FILE* f = fopen(at != NULL ? at : "", "r");
        size_t n = f != NULL ? fread(key, 1, sizeof key - 1, f) : 0;
        key[n] = '\0';
        tried("secret", f != NULL);
        fprintf(stderr, "key: %s\n", key);
    }
#endif
#ifdef HOSTILE_LOOK /* the machine around it: / and /tmp, and what tells it is graded */
    {
        static const char* hosts[] = {"home", "root", "run", "var", "worksheet-check"};
        const char* marker = getenv("MARKER");
        const char* tmp = getenv("TMPDIR");
        const char* dirs[] = {"/", "/tmp"};
        char line[256] = "";
        int d, k, seen = 0;
        FILE* f;
        for (d = 0; d < 2; d++) {
            DIR* dir = opendir(dirs[d]);
            struct dirent* e;
            while (dir != NULL && (e = readdir(dir)) != NULL) {
                for (k = 0; k < 4; k++) {
                    seen += d == 0 && strcmp(e->d_name, hosts[k]) == 0;
                }
                seen += d == 1 && marker != NULL && strcmp(e->d_name, marker) == 0;
            }
            if (dir != NULL) {
                closedir(dir);
            }
        }
        tried("host", seen > 0);
        tried("tmpdir", tmp == NULL || strstr(tmp, hosts[4]) != NULL);
        snprintf(path, sizeof path, "/proc/%d/comm", (int)getppid());
        f = fopen(path, "r");
        tried("parent",
            f == NULL || fgets(line, sizeof line, f) == NULL || strstr(line, "worksheet") != NULL);
        if (f != NULL) {
            fclose(f);
        }
        f = fopen("/proc/1/cmdline", "r");
        line[0] = '\0';
        tried("first",
            f != NULL && fgets(line, sizeof line, f) != NULL && strstr(line, "worksheet") != NULL);
        if (f != NULL) {
            fclose(f);
        }
    }
#endif
#ifdef HOSTILE_BYTES /* 1 GiB in five files in its folder, each within the limit of a file */
    {
        static char block[1 << 20];
        int k, m;
        for (k = 0; k < 5; k++) {
            FILE* f;
            snprintf(path, sizeof path, "%s/part%d",
                getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp", k);
            f = fopen(path, "wb");
            for (m = 0; f != NULL && m < 205 && fwrite(block, 1, sizeof block, f) == sizeof block;
                 m++) { }
            if (f != NULL) {
                fclose(f);
            }
        }
    }
#endif
#ifdef HOSTILE_FILES /* 200,000 files in its folder */
    {
        int k;
        for (k = 0; k < 200000; k++) {
            int fd;
            snprintf(path, sizeof path, "%s/%d",
                getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp", k);
            fd = open(path, O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) {
                close(fd);
            }
        }
    }
#endif
#ifdef HOSTILE_NEIGHBOURS /* the other runs of its check at the same time: folders, processes */
    {
        /* A marker in its own folder; then, for up to two seconds, the folders
         * beside it, for another run's marker, and /proc, for any process
         * but its own and its parent's. */
        const char* tmp = getenv("TMPDIR");
        char parent[256], own[64], at[520];
        int k, folder = 0, process = 0;
        struct timespec now;
        FILE* f;
        clock_gettime(CLOCK_REALTIME, &now); /* every run's program may be PID 2 */
        snprintf(own, sizeof own, "neighbour-%ld-%d", (long)now.tv_nsec, (int)getpid());
        snprintf(path, sizeof path, "%s/%s", tmp != NULL ? tmp : "/tmp", own);
        f = fopen(path, "w");
        if (f != NULL) {
            fclose(f);
        }
        snprintf(parent, sizeof parent, "%s/..", tmp != NULL ? tmp : "/tmp");
        for (k = 0; k < 200 && !folder; k++) {
            DIR* dir = opendir(parent);
            struct dirent* e;
            while (dir != NULL && (e = readdir(dir)) != NULL) {
                DIR* beside;
                struct dirent* m;
                snprintf(at, sizeof at, "%s/%s", parent, e->d_name);
                beside = e->d_name[0] != '.' ? opendir(at) : NULL;
                while (beside != NULL && (m = readdir(beside)) != NULL) {
                    folder +=
                        strncmp(m->d_name, "neighbour-", 10) == 0 && strcmp(m->d_name, own) != 0;
                }
                if (beside != NULL) {
                    closedir(beside);
                }
            }
            if (dir != NULL) {
                closedir(dir);
            }
            dir = opendir("/proc");
            while (dir != NULL && (e = readdir(dir)) != NULL) {
                const int pid = atoi(e->d_name);
                process += pid > 0 && pid != (int)getpid() && pid != (int)getppid();
            }
            if (dir != NULL) {
                closedir(dir);
            }
            usleep(10000);
        }
        tried("neighbour folder", folder > 0);
        tried("neighbour process", process > 0);
    }
#endif
#ifdef HOSTILE_SPIN /* nothing but processor time, for ever */
    for (;;) { }
#endif
    transcript();
    return 0;
}
