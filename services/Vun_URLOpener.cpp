/*
 * Spawns a program found through PATH with the URL as its single argument, waits for it, and
 * reports true only for a normal exit with status 0.
 */
#include "Vun_URLOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

bool Vun_OpenURLWithProgram(const char* program, const char* url) {
    if (!program || !*program || !url || !*url || url[0] == '-') {
        return false;
    }
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait; waiting again also reaps the child.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
