#!/usr/bin/env python3
"""moonhost run --profile on the demo client: the trace loads as Trace Event JSON, every frame
slice holds the player loop's phases in their order, beats and service ticks sit in their
phases, worker slices sit on their own tracks, timestamps increase; --profile-lua writes folded
stacks that name the demo's script functions."""
import json
import os
import re
import subprocess
import sys
import tempfile

PHASES = re.compile(r"^scene and messages,timers,input,start,(fixed step,)*update,tasks,late update,canvas,gui,end of frame,"
                    r"destroyed objects$")


# A cross build's emulator, when given after the program, runs it (several times slower).
EMULATOR = sys.argv[2:]


def run(binary, work, *extra):
    trace = os.path.join(work, "trace.json")
    cmd = [*EMULATOR, binary, "run", "--persistent", os.path.join(work, "data"), "--virtual-clock", "--quiet",
           "--profile", trace, *extra]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=480 if EMULATOR else 120)
    assert done.returncode == 0, f"{cmd} exited {done.returncode}: {done.stderr}"
    with open(trace, encoding="utf-8") as f:
        return trace, json.load(f)


def children(slices, parent):
    """Slices directly inside parent (same track), in time order."""
    end = parent["ts"] + parent["dur"]
    inside = [s for s in slices if s is not parent and parent["ts"] <= s["ts"] and s["ts"] + s["dur"] <= end]
    direct = []
    for s in inside:
        if not any(o is not s and o["ts"] <= s["ts"] and s["ts"] + s["dur"] <= o["ts"] + o["dur"]
                   and o["dur"] > s["dur"] for o in inside):
            direct.append(s)
    return direct


def main():
    binary = sys.argv[1]
    failures = []

    def check(name, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail}"))
        if not ok:
            failures.append(name)

    with tempfile.TemporaryDirectory() as work:
        trace_path, trace = run(binary, work, "--profile-lua")
        events = trace["traceEvents"]
        names = {e["tid"]: e["args"]["name"] for e in events if e.get("ph") == "M" and e["name"] == "thread_name"}
        main_tid = next(t for t, n in names.items() if n == "main thread")
        slices = [e for e in events if e.get("ph") == "X"]
        main_slices = [s for s in slices if s["tid"] == main_tid]
        by_tid = {}
        for s in slices:
            by_tid.setdefault(s["tid"], []).append(s)

        frames = [s for s in main_slices if s["name"] == "frame"]
        check("the demo's frames are in the trace", len(frames) >= 90, len(frames))

        # Each frame: its phases in the player loop's order; the beats and ticks inside them.
        bad_order, beats, fixed_ok, update_ok, late_ok = [], 0, True, 0, 0
        for frame in frames:
            inner = [s for s in main_slices if frame["ts"] <= s["ts"] <= frame["ts"] + frame["dur"]]
            phases = children(inner, frame)
            if not PHASES.match(",".join(p["name"] for p in phases)):
                bad_order.append((frame["args"]["frame"], [p["name"] for p in phases]))
            for p in phases:
                held = {s["name"] for s in children(inner, p)}
                if p["name"] == "fixed step":
                    fixed_ok = fixed_ok and {"FixedUpdateBeat", "socket tick"} <= held
                if p["name"] == "update" and {"UpdateBeat", "release"} <= held:
                    update_ok += 1
                if p["name"] == "late update" and "LateUpdateBeat" in held:
                    late_ok += 1
        check("every frame holds its phases in order", not bad_order, bad_order[:3])
        check("fixed steps hold the physics beat and the socket tick", fixed_ok)
        check("frame updates hold the frame beat and the release step", update_ok >= len(frames) - 1, update_ok)
        check("late updates hold the late beat", late_ok >= len(frames) - 1, late_ok)
        fixed = [s for s in main_slices if s["name"] == "fixed step"]
        check("fixed steps ran", len(fixed) >= 60, len(fixed))

        # The collector's count before and after each beat.
        beat_args = [s.get("args", {}) for s in main_slices if s["name"].endswith("Beat")]
        check("beats carry the script heap before and after",
              beat_args and all(a.get("gc_kb_before", 0) > 0 and a.get("gc_kb_after", 0) > 0 for a in beat_args))
        counters = [e for e in events if e.get("ph") == "C" and e["name"] == "script heap (KB)"]
        check("a script heap counter per frame", len(counters) >= len(frames) - 1, len(counters))

        # Worker slices on their own tracks.
        cycles = [s for s in slices if s["name"] == "socket cycle"]
        check("socket worker cycles are traced", len(cycles) > 0)
        check("socket cycles sit on the socket worker's track",
              cycles and all(s["tid"] != main_tid and names.get(s["tid"]) == "socket worker" for s in cycles))
        check("no worker slice on the main track",
              not any(s["name"] in ("socket cycle", "download transfer", "url fetch") for s in main_slices))

        # Timestamps increase on every track; frames follow each other without overlap.
        check("timestamps increase on every track",
              all(all(a["ts"] <= b["ts"] for a, b in zip(t, t[1:])) for t in by_tid.values()))
        check("frames follow each other",
              all(a["ts"] + a["dur"] <= b["ts"] and a["args"]["frame"] < b["args"]["frame"]
                  for a, b in zip(frames, frames[1:])))

        # Folded stacks of the script functions.
        with open(trace_path + ".folded", encoding="utf-8") as f:
            lines = [line.rstrip("\n") for line in f if line.strip()]
        check("folded stacks written", len(lines) > 0)
        check("each folded line is a stack and a count",
              all(re.fullmatch(r"\S+ [1-9][0-9]*", line) for line in lines), lines[:3])
        check("folded stacks name a function of the demo",
              any(re.search(r"(^|;)game/[A-Za-z]+:", line) for line in lines), lines[:5])

        # Without --profile-lua no folded stacks.
        os.remove(trace_path + ".folded")
        run(binary, work)
        check("no folded stacks without --profile-lua", not os.path.exists(trace_path + ".folded"))

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
