// A program that never ends by itself, for the process runner's test: it starts a child that waits as well and prints the child's id.
#include <cstdio>

#include <unistd.h>

int main() {
    const pid_t child = fork();
    if (child == 0) {
        for (;;) {
            pause();
        }
    }
    std::printf("%d\n", static_cast<int>(child));
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
