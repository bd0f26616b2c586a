#!/usr/bin/env python3
"""sigpipe_check.py PROGRAM [LAUNCHER]: this build's program, writing to a pipe
that nobody reads any more, ends by SIGPIPE on Linux, as its documents say (a
worksheet of anyone's may also just exit 0; this one does not)."""
import os
import signal
import subprocess
import sys

command = sys.argv[2:] + sys.argv[1:2]
read_end, write_end = os.pipe()
os.close(read_end)  # gone before the first write
done = subprocess.run(command, input=b"Ada\n7\n", stdout=write_end, stderr=subprocess.PIPE,
                      check=False)  # subprocess gives the child SIGPIPE's default back
os.close(write_end)
if done.returncode != -signal.SIGPIPE:
    sys.exit(f"sigpipe check: {' '.join(command)} ended with {done.returncode}, not by SIGPIPE")
print(f"sigpipe check: {os.path.basename(command[-1])} ended by SIGPIPE")
