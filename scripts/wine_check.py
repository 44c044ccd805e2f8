"""What the checks that run Windows programs under Wine share (scripts/check-windows,
scripts/check-installer): a virtual display, the Wine environment, waiting on a program's output,
its window, clicks and screenshots."""

import os
import re
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CACHE = Path(os.environ.get("ONDRAKE_CACHE", Path.home() / ".cache" / "ondrake-zude"))
SANDBOX_TOOL = ROOT / "build" / "tools" / "sandbox" / "zude_sandbox"
SANDBOX_URL = "http://127.0.0.1:8080"  # the sandbox build's endpoints
STEP_LIMIT = 60.0

# Where the screens put their controls in the 460x720 window, as drawn by the software renderer.
CONNECT_OBS = (230, 525)
USE_A_SETUP_CODE = (230, 492)
SETUP_CODE_FIELD = (230, 488)
UPDATE_BUTTON = (391, 202)  # with the update banner above the first screen


class Check:
    """Names a check in what it prints; fail() ends the run."""

    def __init__(self, name):
        self.name = name

    def say(self, text):
        print(f"{self.name}: {text}", flush=True)

    def fail(self, text):
        self.say(f"FAILED: {text}")
        sys.exit(1)


class Output:
    """Collects a child's output lines in a thread, for waiting on a line that matches."""

    def __init__(self, stream, log_path):
        self.lines = []
        self.condition = threading.Condition()
        self.log = open(log_path, "w", encoding="utf-8")
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.log.write(line + "\n")
            self.log.flush()
            with self.condition:
                self.lines.append(line)
                self.condition.notify_all()

    def wait_for(self, pattern, since=0, limit=STEP_LIMIT):
        """The first match of pattern among the lines from index since, or None."""
        deadline = time.monotonic() + limit
        regex = re.compile(pattern)
        with self.condition:
            while True:
                for line in self.lines[since:]:
                    match = regex.search(line)
                    if match:
                        return match
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.condition.wait(remaining)

    def mark(self):
        with self.condition:
            return len(self.lines)


def free(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) != 0


def start_display(children, log_path=None):
    """Starts an Xvfb of its own (added to children; its messages to log_path when given) and
    returns its display name."""
    read, write = os.pipe()
    messages = open(log_path, "w") if log_path else subprocess.DEVNULL
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=messages)
    children.append(xvfb)
    os.close(write)
    # Xvfb writes the number and the newline apart, and dies when the newline finds the pipe
    # closed: read up to the newline before closing it.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 64)
        if not chunk:
            break
        number += chunk
    os.close(read)
    return ":" + number.decode().strip()


def wine_environment(display, prefix=None):
    env = dict(os.environ)
    env.update(DISPLAY=display, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               WINEPREFIX=str(prefix or os.environ.get("WINEPREFIX",
                                                       CACHE / "windows" / "wineprefix")),
               # The log on standard error (Wine gives the program no console), and Qt Quick's
               # software renderer: Wine 8's HLSL compiler fails on Qt Quick's Direct3D shaders.
               WINEQT_FORCE_STDERR_LOGGING="1", WINEQT_QUICK_BACKEND="software")
    # The deployed folder alone: nothing of the toolchain on the program's paths.
    for variable in ("WINEPATH", "WINEQT_PLUGIN_PATH", "QML_IMPORT_PATH"):
        env.pop(variable, None)
    return env


def fresh_prefix(display, prefix):
    """The environment of a new Wine prefix at `prefix`, made and settled: a first start of its own,
    with nothing left of other Wine programs, which can outlive their display and then keep new
    windows from being made."""
    env = wine_environment(display, prefix)
    subprocess.run(["wineboot", "-i"], env=env, capture_output=True, check=True)
    subprocess.run(["wineserver", "-w"], env=env)
    return env


def stop(children, env):
    """Ends the children (last started first) and every Windows program of env's prefix."""
    for child in reversed(children):
        child.terminate()
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    for child in children:
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()


def xdotool(display, *arguments):
    subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=display), check=True,
                   capture_output=True)


def program_windows(display):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Ondrake Zude"],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    return found.stdout.split() if found.returncode == 0 else []


def program_window(display, limit=STEP_LIMIT, other_than=()):
    """The program's visible window (not one of other_than), or None after limit seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        windows = [w for w in program_windows(display) if w not in other_than]
        if windows:
            return windows[0]
        time.sleep(0.5)
    return None


def click(display, window, place):
    xdotool(display, "mousemove", "--window", window, str(place[0]), str(place[1]), "click", "1")


def screenshot(check, display, path):
    subprocess.run(["import", "-display", display, "-window", "root", path],
                   stderr=subprocess.DEVNULL)
    check.say(f"screenshot: {Path(path).relative_to(ROOT)}")
