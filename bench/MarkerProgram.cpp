// A program whose first act is to create the file named by its first argument; with no
// argument it ends at once.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 1) {
        const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return 0;
}
