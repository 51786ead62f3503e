#!/usr/bin/python3
"""Times the window's first paint against a bare Qt Widgets window's, from outside.

Usage: startup_bench.py [--runs N] PROGRAM BARE_WINDOW
Starts PROGRAM and BARE_WINDOW in turn, N times each (15 unless told), on one private Xvfb
server, and times from the start of each to the first damage on the screen (XDamage on the
root window, which sees every window's drawing). Prints the medians and their ratio.
"""
import argparse
import os
import select
import statistics
import subprocess
import sys
import time

from Xlib import X, display
from Xlib.ext import damage


def start_server():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        sys.exit("Xvfb did not start")
    return server, ":" + number


def drain(connection, seconds):
    """Takes the events that come within `seconds`, and returns whether any did."""
    came = False
    end = time.monotonic() + seconds
    while True:
        while connection.pending_events():
            connection.next_event()
            came = True
        left = end - time.monotonic()
        if left <= 0:
            return came
        select.select([connection], [], [], left)


def first_paint(connection, screen_damage, program, environment):
    """Milliseconds from the start of `program` to its first drawing."""
    connection.damage_subtract(screen_damage)
    connection.sync()
    drain(connection, 0)
    started = time.monotonic()
    child = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    painted = None
    while painted is None:
        if not connection.pending_events():
            ready, _, _ = select.select([connection], [], [], 10)
            if not ready:
                child.kill()
                sys.exit(f"{program} drew nothing in ten seconds")
        event = connection.next_event()
        if event.type == connection.extension_event.DamageNotify:
            painted = time.monotonic()
    child.terminate()
    child.wait()
    # The unmapped window's area is repainted by the server; that damage is not the next run's.
    while drain(connection, 0.2):
        connection.damage_subtract(screen_damage)
        connection.sync()
    return (painted - started) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("program")
    parser.add_argument("bare_window")
    arguments = parser.parse_args()

    server, name = start_server()
    try:
        connection = display.Display(name)
        if not connection.has_extension("DAMAGE"):
            sys.exit("the X server has no DAMAGE extension")
        connection.damage_query_version()
        root = connection.screen().root
        screen_damage = root.damage_create(damage.DamageReportNonEmpty)
        environment = dict(os.environ, DISPLAY=name, QT_QPA_PLATFORM="xcb")
        environment.pop("WAYLAND_DISPLAY", None)
        # One start of each first, unmeasured: the file cache then holds both.
        for program in (arguments.program, arguments.bare_window):
            first_paint(connection, screen_damage, program, environment)
        times = {arguments.program: [], arguments.bare_window: []}
        for _ in range(arguments.runs):
            for program in times:
                times[program].append(first_paint(connection, screen_damage, program, environment))
    finally:
        server.terminate()
        server.wait()

    program_median = statistics.median(times[arguments.program])
    bare_median = statistics.median(times[arguments.bare_window])
    for program, median in ((arguments.program, program_median),
                            (arguments.bare_window, bare_median)):
        print(f"{os.path.basename(program)}: first paint {median:.1f} ms (median of "
              f"{arguments.runs}, from {min(times[program]):.1f} to {max(times[program]):.1f})")
    print(f"ratio: {program_median / bare_median:.2f}")


if __name__ == "__main__":
    main()
