/* Stands in for a running League client in discovery tests: its command line
 * is whatever the test put there (argv[0] "LeagueClientUx.exe", the port and
 * token arguments), which it ignores. It never outlives the test: the kernel
 * kills it when the thread that started it ends. With TARVO_TEST_RUN_AS_UID
 * (started as root) it runs as that user, as another user's client would. */
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    /* A change of user clears the death signal, so it comes first. */
    const char* uid = getenv("TARVO_TEST_RUN_AS_UID");
    if (uid != NULL && (setgid((gid_t)atol(uid)) != 0 || setuid((uid_t)atol(uid)) != 0)) return 1;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return 1;
    /* The parent may have died before prctl took effect; then nobody would
     * kill us, so leave now. */
    const char* parent = getenv("TARVO_TEST_PARENT_PID");
    if (parent != NULL && getppid() != (pid_t)atol(parent)) return 0;
    /* Tell the starter that we are bound to its life. */
    const char* ready = getenv("TARVO_TEST_READY_FD");
    if (ready != NULL) {
        int fd = atoi(ready);
        if (write(fd, "r", 1) != 1) return 1;
        close(fd);
    }
    for (;;) pause();
}
