#!/usr/bin/env python3
"""The demo: the shell on its local profile, against the stand-ins, in a private world.

    demo.py --build-dir build [--binary build/Zanvo] [--screenshot build/demo-screenshot.png]

With a local X display in $DISPLAY the shell opens there and the demo lasts until its window
is closed. Without one it runs under Xvfb, writes a screenshot of the window showing the
start page, prints the screenshot's path and ends.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def parse():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--binary")
    parser.add_argument("--screenshot")
    return parser.parse_args()


def local_display():
    display = os.environ.get("DISPLAY", "")
    # Only a display on this machine's socket can be reached from the private network.
    if display.startswith(":") and os.path.exists("/tmp/.X11-unix/X" + display[1:].split(".")[0]):
        return display
    return None


def demo(args, display):
    from harness import waiting
    from harness.environment import Environment
    from harness.world import World

    build_dir = os.path.abspath(args.build_dir)
    binary = os.path.abspath(args.binary or os.path.join(build_dir, "Zanvo"))
    screenshot = os.path.abspath(args.screenshot or os.path.join(build_dir, "demo-screenshot.png"))
    has_shell = os.path.isfile(binary)
    env = Environment(os.path.join(build_dir, "demo-run"), build_dir,
                      binary if has_shell else None, host_display=display)
    try:
        env.start()
        print("stand-ins up: https://%s/ (and %s, %s; backend %s)" % (
            env.hosts["app"], env.hosts["crm"], env.hosts["agency"], env.hosts["backend"]))
        if not has_shell:
            print("the shell is not built yet (%s): only the stand-ins ran" % binary)
            return 1
        world = World(env, os.path.dirname(screenshot))
        shell = world.start_shell(timeout=90)
        print("the shell shows https://%s/" % env.hosts["app"])
        if display:
            print("close the Zanvo window to end the demo")
            shell.proc.wait()
            return 0
        wid = shell.window()
        g = world.geometry(wid)
        middle = (g["x"] + g["width"] // 2, g["y"] + g["height"] // 2)

        def painted():
            world.screenshot("demo")
            return world.pixel(os.path.join(world.artifacts, "demo.png"), *middle) == "#1f8a4c"
        try:
            waiting.until(painted, 60, "the start page to be painted", interval=0.5)
        except waiting.Timeout as e:
            print(str(e))
        os.replace(os.path.join(world.artifacts, "demo.png"), screenshot)
        print("screenshot: %s" % screenshot)
        shell.quit()
        return 0
    finally:
        env.stop()


def main():
    args = parse()
    sys.path.insert(0, HERE)
    from harness import namespace
    display = local_display()
    namespace.enter(__file__, sys.argv[1:])
    namespace.run_as_init(lambda: demo(args, display))


if __name__ == "__main__":
    main()
