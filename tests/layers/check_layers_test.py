#!/usr/bin/env python3
"""scripts/check-layers on small planted trees: each fault must fail the
check with a message that names it, and a tree without one must pass, so
that the check cannot quietly stop catching anything."""
import pathlib
import subprocess
import sys
import tempfile

# name, files of the tree ({path: text}), the words the report must hold
# (none: the tree is clean and the check passes).
CASES = [
    ("a clean tree passes",
     {"app/Main.cpp": '#include "ports/Port.h"\n#include "platform/core/Result.h"\n',
      "ports/Port.h": '#include "platform/machine/Machine.h"\n',
      "platform/machine/Machine.h": '#include "platform/registry/Registry.h"\n',
      "platform/registry/Registry.h": '#include "platform/core/Result.h"\n',
      "platform/core/Result.h": "#include <utility>\n"},
     None),
    ("an include back up the order",
     {"platform/core/Result.h": '#include "platform/machine/Machine.h"\n',
      "platform/machine/Machine.h": "\n"},
     ["platform/core/Result.h -> platform/machine/Machine.h: runs back up the order"]),
    ("a loop between two peers",
     {"platform/devices/Backend.h": '#include "platform/registry/Registry.h"\n',
      "platform/registry/Registry.h": '#include "platform/devices/Backend.h"\n'},
     ["crosses to a peer",
      "loop platform/devices -> platform/registry -> platform/devices: "
      "platform/devices/Backend.h -> platform/registry/Registry.h; "
      "platform/registry/Registry.h -> platform/devices/Backend.h"]),
    ("a loop through three layers",
     {"update/Driver.h": '#include "ports/Port.h"\n',
      "ports/Port.h": '#include "platform/spooler/Spooler.h"\n',
      "platform/spooler/Spooler.h": '#include "update/Driver.h"\n'},
     ["platform/spooler/Spooler.h -> update/Driver.h: runs back up the order",
      "loop platform/spooler -> update -> ports -> platform/spooler"]),
    ("a folder without a place in the order",
     {"newpart/Thing.cpp": '#include "platform/core/Result.h"\n',
      "platform/core/Result.h": "\n"},
     ["newpart: not in the order of folders"]),
    ("a system folder that reaches a system header through ours",
     {"app/Main.cpp": '#include "app/Helper.h"\n',
      "app/Helper.h": "#include <unistd.h>\n"},
     ["app/Main.cpp: reaches app/Helper.h -> <unistd.h>"]),
]


def main(script):
    failures = []
    for name, files, expected in CASES:
        with tempfile.TemporaryDirectory(prefix="check-layers-") as folder:
            root = pathlib.Path(folder)
            for path, text in files.items():
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text(text)
            run = subprocess.run([sys.executable, script, str(root)], capture_output=True, text=True)
        report = run.stdout + run.stderr
        if expected is None:
            if run.returncode != 0:
                failures.append(f"{name}: failed on a clean tree:\n{report}")
            continue
        if run.returncode == 0:
            failures.append(f"{name}: passed")
        for words in expected:
            if words not in report:
                failures.append(f"{name}: the report lacks {words!r}:\n{report}")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) - len({f.split(':')[0] for f in failures})} passed, "
          f"{len({f.split(':')[0] for f in failures})} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
