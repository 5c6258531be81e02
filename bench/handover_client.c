/* The least a second launch can do: connect to the running copy's socket, write the
 * hand-over message (working directory, two zero bytes, the arguments joined by zero bytes)
 * and exit. The yardstick for the shell's own second launch in second_launch_bench.sh.
 *
 *   handover_client <argument>...     sends the arguments as they are, the first included,
 *                                     so `handover_client /path/Zanvo <link>` writes exactly
 *                                     what `/path/Zanvo <link>` hands over.
 * Exit status 0 when the whole message was written, 1 otherwise.
 */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#define SOCKET_PATH "/tmp/ai_zanvo_desktop_si.sock"

static int send_all(int fd, const char *data, size_t size) {
  while (size > 0) {
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    data += sent;
    size -= (size_t)sent;
  }
  return 0;
}

int main(int argc, char **argv) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == NULL) cwd[0] = '\0';

  size_t size = strlen(cwd) + 2;
  for (int i = 1; i < argc; ++i) size += strlen(argv[i]) + 1;
  char *message = malloc(size);
  if (message == NULL) return 1;
  size_t at = strlen(cwd);
  memcpy(message, cwd, at);
  message[at++] = '\0';
  message[at++] = '\0';
  for (int i = 1; i < argc; ++i) {
    if (i > 1) message[at++] = '\0';
    size_t length = strlen(argv[i]);
    memcpy(message + at, argv[i], length);
    at += length;
  }

  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, SOCKET_PATH, sizeof address.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (const struct sockaddr *)&address, sizeof address) != 0) {
    fprintf(stderr, "handover_client: %s: %s\n", SOCKET_PATH, strerror(errno));
    return 1;
  }
  if (send_all(fd, message, at) != 0) {
    fprintf(stderr, "handover_client: send: %s\n", strerror(errno));
    return 1;
  }
  close(fd);
  free(message);
  return 0;
}
