#!/usr/bin/env python3
"""Runs sinkos on a pseudo-terminal that behaves like a sixel terminal, and
measures what a user at that terminal meets.

The terminal side answers the questions a program may ask (device
attributes with sixel, XTVERSION, cell and text area size in pixels, the
background colour, the cursor position) and ignores the kitty graphics query,
as xterm does. It types the reply with a carriage return, as a terminal sends
Enter, then waits for the picture and presses a key.

Per run it reports, as one JSON object per line:
  latency_ms     from the write of the reply's line end to the read that
                 brought the last byte of the picture (the ST ending the
                 sixel DCS), or, for a display without one, of the first
                 burst of output after the reply
  sixel_bytes    bytes of the DCS ... ST, both ends included
  bytes_before   bytes sent before the reply (prompt, probes)
  bytes_total    everything the program sent to the terminal
  wait_cpu_ms    CPU time (user + system, all threads, from the scheduler's
                 nanosecond accounting) used while the picture waited
                 `--wait` seconds for a key
  wait_switches  context switches in that time (wake-ups)
  cpu_ms         utime + stime of the whole run, from wait4
  status         exit status
  unanswered     escape sequences that looked like questions but got no answer
"""

import argparse
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time

PROMPT = b"zadej rozsahy x :"
DCS = b"\x1bP"
ST = b"\x1b\\"


class Terminal:
    def __init__(self, columns, rows, cell_width, cell_height):
        self.columns, self.rows = columns, rows
        self.cell_width, self.cell_height = cell_width, cell_height
        self.unanswered = []
        self.scanned = 0

    def answers(self, output):
        """The replies to every complete question in output[self.scanned:]."""
        replies = b""
        width = self.columns * self.cell_width
        height = self.rows * self.cell_height
        pattern = re.compile(rb"\x1b\[([?>]?)([0-9;]*)([a-zA-Z])|\x1b\](\d+);\?(\x07|\x1b\\)"
                             rb"|\x1b_G([^\x1b]*)\x1b\\")
        last = 0
        for match in pattern.finditer(output, self.scanned):
            last = match.end()
            if match.group(4) is not None:
                if match.group(4) in (b"10", b"11"):
                    replies += b"\x1b]" + match.group(4) + b";rgb:0000/0000/0000\x1b\\"
                else:
                    self.unanswered.append(match.group(0).decode("latin-1"))
                continue
            if match.group(6) is not None:
                continue  # The kitty query: a sixel terminal ignores it.
            marker, parameters, final = match.group(1), match.group(2), match.group(3)
            if final == b"c" and marker == b"" and parameters in (b"", b"0"):
                replies += b"\x1b[?62;4;22c"
            elif final == b"q" and marker == b">":
                replies += b"\x1bP>|pty_run(1)\x1b\\"
            elif final == b"t" and parameters == b"14":
                replies += b"\x1b[4;%d;%dt" % (height, width)
            elif final == b"t" and parameters == b"16":
                replies += b"\x1b[6;%d;%dt" % (self.cell_height, self.cell_width)
            elif final == b"t" and parameters == b"18":
                replies += b"\x1b[8;%d;%dt" % (self.rows, self.columns)
            elif final == b"n" and parameters == b"6":
                replies += b"\x1b[1;1R"
            elif final == b"S" and marker == b"?":
                item = parameters.split(b";")[0]
                if item == b"1":
                    replies += b"\x1b[?1;0;256S"
                elif item == b"2":
                    replies += b"\x1b[?2;0;%d;%dS" % (width, height)
                else:
                    self.unanswered.append(match.group(0).decode("latin-1"))
            elif final in b"cnS" or (final == b"t" and parameters in (b"11", b"13", b"19")):
                self.unanswered.append(match.group(0).decode("latin-1"))
        # A question cut at the end of a read is scanned again with the rest.
        cut = output.rfind(b"\x1b", max(last, self.scanned))
        self.scanned = cut if cut >= 0 and output.find(b"\x1b\\", cut) < 0 and \
            len(output) - cut < 64 else len(output)
        return replies


def task_cpu_ns(pid):
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return total


def switches(pid):
    count = 0
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    count += int(line.split()[1])
    except FileNotFoundError:
        pass
    return count


def run_once(args):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ,
                struct.pack("HHHH", args.rows, args.columns,
                            args.columns * args.cell_width, args.rows * args.cell_height))
    env = dict(os.environ)
    env["TERM"] = args.term
    for item in args.env:
        name, _, value = item.partition("=")
        env[name] = value
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        if slave > 2:
            os.close(slave)
        os.chdir(args.directory)
        try:
            os.execve(args.program, [args.program], env)
        finally:
            os._exit(127)
    os.close(slave)

    terminal = Terminal(args.columns, args.rows, args.cell_width, args.cell_height)
    output = bytearray()
    sent_at = None
    sent_length = 0
    picture_at = None
    sixel_bytes = 0
    key_sent = False
    wait_cpu = wait_switches = None
    deadline = time.monotonic() + args.timeout
    status = None

    def pump(timeout):
        """Reads what is there within `timeout`; False once the terminal closed."""
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:
            return True
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return False
        if not chunk:
            return False
        output.extend(chunk)
        replies = terminal.answers(bytes(output))
        if replies:
            os.write(master, replies)
        return True

    open_ = True
    last_output_at = None
    while open_ and time.monotonic() < deadline:
        before = len(output)
        open_ = pump(0.002 if sent_at is not None and picture_at is None else 0.05)
        now = time.perf_counter_ns()
        if len(output) != before:
            last_output_at = now
        if sent_at is None and PROMPT in output:
            sent_length = len(output)
            os.write(master, args.reply.encode() + b"\r")
            sent_at = time.perf_counter_ns()
            continue
        if sent_at is not None and picture_at is None:
            start = output.find(DCS, sent_length)
            end = output.find(ST, start + 2) if start >= 0 else -1
            if end >= 0:
                picture_at = now
                sixel_bytes = end + 2 - start
            elif args.quiet_ms and last_output_at and last_output_at > sent_at and \
                    now - last_output_at > args.quiet_ms * 1_000_000:
                picture_at = last_output_at
            if picture_at is not None and args.wait > 0:
                cpu0, switches0 = task_cpu_ns(pid), switches(pid)
                until = time.monotonic() + args.wait
                while open_ and time.monotonic() < until:
                    open_ = pump(until - time.monotonic())
                wait_cpu = (task_cpu_ns(pid) - cpu0) / 1e6
                wait_switches = switches(pid) - switches0
            continue
        if picture_at is not None and not key_sent:
            os.write(master, b"x")
            key_sent = True
        done, wait_status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            status = wait_status
            while pump(0.01):
                pass
            break
    if status is None:
        if time.monotonic() >= deadline:
            os.kill(pid, signal.SIGKILL)
        _, status, usage = os.wait4(pid, 0)
    os.close(master)
    return {
        "latency_ms": (picture_at - sent_at) / 1e6 if picture_at and sent_at else None,
        "sixel_bytes": sixel_bytes,
        "bytes_before": sent_length,
        "bytes_total": len(output),
        "wait_cpu_ms": wait_cpu,
        "wait_switches": wait_switches,
        "cpu_ms": (usage.ru_utime + usage.ru_stime) * 1e3,
        "status": os.waitstatus_to_exitcode(status),
        "unanswered": sorted(set(terminal.unanswered)),
        "timed_out": picture_at is None,
    }, bytes(output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--directory", default=".")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE")
    parser.add_argument("--reply", default="0 360")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--wait", type=float, default=0, help="seconds the picture waits")
    parser.add_argument("--quiet-ms", type=float, default=0,
                        help="without a DCS, the picture is done after this much silence")
    parser.add_argument("--columns", type=int, default=120)
    parser.add_argument("--rows", type=int, default=49)
    parser.add_argument("--cell-width", type=int, default=8)
    parser.add_argument("--cell-height", type=int, default=16)
    parser.add_argument("--term", default="xterm-256color")
    parser.add_argument("--timeout", type=float, default=20)
    parser.add_argument("--save", help="file for the last run's terminal output")
    args = parser.parse_args()
    for _ in range(args.runs):
        result, output = run_once(args)
        print(json.dumps(result), flush=True)
        if args.save:
            with open(args.save, "wb") as f:
                f.write(output)


if __name__ == "__main__":
    sys.exit(main())
