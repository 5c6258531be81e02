"""Waiting for an observation, with a generous deadline and polling (never a fixed sleep)."""
import time


class Timeout(AssertionError):
    pass


def until(probe, timeout, what, interval=0.1):
    """Calls probe() until it returns something truthy; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout("timed out after %ss waiting for %s" % (timeout, what))
        time.sleep(interval)
