// Built into the test programs of a ThreadSanitizer build only.
//
// QProcess starts a program through clone(CLONE_VM | CLONE_VFORK): the child runs, until its
// exec, in the parent's memory and on the starting thread's thread-local storage. Under
// ThreadSanitizer every call the child makes into an intercepted function (close, dup2, chdir,
// sigaction, execve ...) then updates the sanitizer's state of the parent's thread; an
// interceptor entered by the child and left by execve, which never returns, stays entered
// for the parent, which from then on synchronises nothing (its mutex locks stop counting) and
// gets races reported between properly locked accesses. Qt itself starts children with a
// plain fork when it is built with a sanitizer; the Qt we link against is not, so this does
// the same for it: such a clone becomes a fork, through the sanitizer's own fork handling,
// and the pidfd the caller asked for is opened on the child.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

CloneFunction realClone() {
    static const auto real = reinterpret_cast<CloneFunction>(dlsym(RTLD_NEXT, "clone"));
    return real;
}

} // namespace

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list more;
    va_start(more, arg);
    auto* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    auto* childTid = va_arg(more, pid_t*);
    va_end(more);

    const int shared = CLONE_VM | CLONE_VFORK;
    const int understood = shared | CLONE_PIDFD | CSIGNAL;
    if ((flags & shared) != shared || (flags & ~understood) != 0 || (flags & CSIGNAL) != SIGCHLD)
        return realClone()(fn, stack, flags, arg, parentTid, tls, childTid);

    const pid_t child = fork();
    if (child == 0)
        _exit(fn(arg));
    if (child < 0)
        return -1;
    if (flags & CLONE_PIDFD) {
        const long pidfd = syscall(SYS_pidfd_open, child, 0);
        if (pidfd < 0) {
            const int error = errno;
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            errno = error;
            return -1;
        }
        *reinterpret_cast<int*>(parentTid) = static_cast<int>(pidfd);
    }
    return child;
}
