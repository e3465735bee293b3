// Runs a program as a child process with exactly the given environment, collecting its standard output.
#include "program_run.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& environment) {
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execve(path.c_str(), argv, envp.data());
        _exit(127);
    }
    close(out[1]);
    ProgramRun run;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        run.out.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

bool pathExists(const char* path) {
    struct stat s;
    return stat(path, &s) == 0;
}
