/* A preloadable library for the concurrency test: flock fails with ENOLCK, as
 * on file systems without it, so that the settings lock falls back to its
 * record lock. */
#include <errno.h>

int flock(int fd, int operation) {
  (void)fd;
  (void)operation;
  errno = ENOLCK;
  return -1;
}
