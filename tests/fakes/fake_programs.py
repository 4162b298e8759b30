"""The stand-in program (fake-program) for Python tests, as fake_programs.h is for C++ ones.

    install(folder, "spd-say", "xdg-open")      # copies of the stand-in under those names
    answer(folder, "spd-say", exit_code=2, out=b"x", err=b"", delay=0.5, signal="")
    ... run the program with folder first on PATH ...
    calls = read_calls(folder)                  # [Call(name, args, stdin, pid)], oldest first

Arguments and stdin come back as bytes, exactly as the stand-in received them.
"""

import os
import shutil
from dataclasses import dataclass, field

FAKE_PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake-program")


@dataclass
class Call:
    name: str
    args: list = field(default_factory=list)
    stdin: bytes = b""
    pid: int = 0


def install(folder, *names):
    for name in names:
        target = os.path.join(folder, name)
        shutil.copyfile(FAKE_PROGRAM, target)
        os.chmod(target, 0o755)
    # Our own standard input is the runner's, which the stand-in must not wait on.
    try:
        runner_stdin = os.readlink("/proc/self/fd/0")
    except OSError:
        runner_stdin = ""
    with open(os.path.join(folder, ".runner-stdin"), "w") as f:
        f.write(runner_stdin)


def answer(folder, name, exit_code=0, out=b"", err=b"", delay=0.0, signal=""):
    def path(suffix):
        return os.path.join(folder, f"{name}.{suffix}")

    with open(path("exit"), "w") as f:
        f.write(f"{exit_code}\n")
    with open(path("stdout"), "wb") as f:
        f.write(out)
    with open(path("stderr"), "wb") as f:
        f.write(err)
    for suffix, value in (("delay", f"{delay:.3f}\n" if delay > 0 else ""),
                          ("signal", f"{signal}\n" if signal else "")):
        if value:
            with open(path(suffix), "w") as f:
                f.write(value)
        elif os.path.exists(path(suffix)):
            os.remove(path(suffix))


def parse_calls(log):
    """Entries of the stand-in's log (bytes); an entry still being written is left out."""
    calls, pos = [], 0

    def line():
        nonlocal pos
        end = log.index(b"\n", pos)
        text, pos = log[pos:end], end + 1
        return text

    def number(word):
        text = line()
        if word:
            prefix = word + b" "
            if not text.startswith(prefix):
                raise ValueError
            text = text[len(prefix):]
        return int(text)

    def blob(length):
        nonlocal pos
        if log[pos + length:pos + length + 1] != b"\n":
            raise ValueError
        data, pos = log[pos:pos + length], pos + length + 1
        return data

    while pos < len(log):
        start = pos
        try:
            head = line()
            if not head.startswith(b"call "):
                raise ValueError
            call = Call(head[5:].decode("utf-8", "surrogateescape"))
            call.pid = number(b"pid")
            call.args = [blob(number(b"")) for _ in range(number(b"args"))]
            call.stdin = blob(number(b"stdin"))
            if line() != b"end":
                raise ValueError
        except ValueError:
            pos = start
            break
        calls.append(call)
    return calls


def read_calls(folder):
    try:
        with open(os.path.join(folder, "calls.log"), "rb") as f:
            return parse_calls(f.read())
    except FileNotFoundError:
        return []
