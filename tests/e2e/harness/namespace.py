"""Entering the private mount, network and PID namespaces that a run lives in."""
import os
import sys

MARKER = "ZANVO_E2E_NAMESPACE"


def enter(script, argv):
    """Re-runs `script` with `argv` inside new namespaces, unless already inside them.
    Returns only inside; there, the caller is PID 1 and should use `run_as_init`."""
    if os.environ.get(MARKER) == "1":
        return
    if os.geteuid() != 0:
        sys.exit("%s needs root for its private namespaces" % os.path.basename(script))
    os.environ[MARKER] = "1"
    os.execvp("unshare", ["unshare", "--mount", "--net", "--pid", "--fork", "--kill-child",
                          "--mount-proc", "--propagation", "private",
                          sys.executable, os.path.abspath(script)] + list(argv))


def run_as_init(work):
    """Runs work() in a child and, as PID 1, collects orphans until it ends; exits with its
    status. When PID 1 exits, the kernel ends every process left in the namespace."""
    child = os.fork()
    if child == 0:
        code = 1
        try:
            code = work()
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(code)
    while True:
        try:
            pid, status = os.wait()
        except ChildProcessError:
            sys.exit(1)
        if pid == child:
            sys.exit(os.waitstatus_to_exitcode(status))
