"""The README's command blocks, as the release scenario and its build run them.

A block is a run of lines indented by four spaces (blank lines inside it included); the
blocks of a section are those between its heading and the next heading of any level.

    python3 readme_commands.py README.md "Make a release" "cmake -S"   # the block holding it
"""
import re
import sys


def blocks(readme, heading):
    """The command blocks of the section `heading`, each as one script."""
    with open(readme) as f:
        lines = f.read().splitlines()
    title = re.compile(r"^#+ %s$" % re.escape(heading))
    starts = [i for i, line in enumerate(lines) if title.match(line)]
    assert len(starts) == 1, "README has %d sections titled %r" % (len(starts), heading)
    found, block = [], []
    for line in lines[starts[0] + 1:]:
        if line.startswith("#"):
            break
        if line.startswith("    ") or (block and not line.strip()):
            block.append(line[4:])
            continue
        if block:
            found.append("\n".join(block).rstrip("\n") + "\n")
            block = []
    if block:
        found.append("\n".join(block).rstrip("\n") + "\n")
    assert found, "README has no commands under %r" % heading
    return found


def block_with(readme, heading, word):
    """The one block of the section that holds `word`."""
    chosen = [b for b in blocks(readme, heading) if word in b]
    assert len(chosen) == 1, "%d blocks under %r hold %r" % (len(chosen), heading, word)
    return chosen[0]


if __name__ == "__main__":
    readme, heading, word = sys.argv[1:]
    sys.stdout.write(block_with(readme, heading, word))
