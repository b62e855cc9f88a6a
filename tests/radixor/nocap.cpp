// Runs a program without the right to raise priorities, as an unprivileged
// user runs it: no CAP_SYS_NICE (also not for root, whose programs would get
// it back at exec from the bounding set) and a nice limit of 0.
#include <cstdio>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    // Only root needs the drop (and may make it).
    if (geteuid() == 0 && prctl(PR_CAPBSET_READ, CAP_SYS_NICE) == 1 && prctl(PR_CAPBSET_DROP, CAP_SYS_NICE) != 0) {
        std::perror("PR_CAPBSET_DROP");
        return 3;
    }
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NICE, &none) != 0) {
        std::perror("RLIMIT_NICE");
        return 3;
    }
    execv(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
