"""What the layout checks share: the tree they look at and how they report."""
import os
import sys


def run(needs, find, summary):
    """find(top) on the tree the command line names (this one's by default),
    which must hold `needs`; prints each problem found. The exit status: 1
    when there is any, 2 when the tree is not one."""
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), "..", ".."))
    if not os.path.exists(os.path.join(top, needs)):
        print(f"no {needs} below {top}", file=sys.stderr)
        return 2
    problems = find(top)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} {summary}", file=sys.stderr)
        return 1
    return 0
