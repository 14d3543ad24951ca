#!/usr/bin/env python3
"""fpdconn replay judged as a kit developer's script judges it: by its JSON (checked against
replay.schema.json) and its exit status, on captures of a kit framing of its own (handlers/KitFrame.h)
written here with every frame's offset known. One CASE a run; see CASES at the end."""

import argparse
import json
import os
import random
import struct
import subprocess
import sys
import zlib

SYNC = bytes([0xD5, 0x3A, 0x7E, 0x91])
OVERHEAD = 17


def kit_frames(count, smallest, largest, seed):
    """The stream and the (offset, size) of each frame."""
    rng = random.Random(seed)
    stream = bytearray()
    frames = []
    for sequence in range(count):
        payload = rng.randbytes(rng.randint(smallest, largest))
        body = struct.pack("<BII", 1, len(payload), sequence) + payload
        frames.append((len(stream), OVERHEAD + len(payload)))
        stream += SYNC + body + struct.pack("<I", zlib.crc32(body))
    return bytes(stream), frames


class Bench:
    def __init__(self, args):
        self.args = args
        self.dir = os.path.join(args.dir, args.case)
        os.makedirs(self.dir, exist_ok=True)
        with open(args.schema) as f:
            self.schema = json.load(f)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def replay(self, capture, *options, handler=None, expect_exit=None):
        """Runs fpdconn replay --json; returns the JSON, its exit status and its standard error."""
        command = [self.args.tool, "replay", capture, "--json", "--log-dir", self.dir, *options]
        if handler:
            command[3:3] = ["--handler", handler]
        run = subprocess.run(command, capture_output=True, text=True, timeout=120)
        print("$", " ".join(command), "->", run.returncode)
        print(run.stderr)
        try:
            report = json.loads(run.stdout)  # the JSON alone on standard output
        except json.JSONDecodeError as error:
            fail(f"standard output is not one JSON object ({error}): {run.stdout!r}")
        validate(report, self.schema)
        check(report["exit_status"] == run.returncode, f"exit {run.returncode}, the JSON says {report['exit_status']}")
        if expect_exit is not None:
            check(run.returncode == expect_exit, f"exit {run.returncode}, expected {expect_exit}: {report['verdict']}")
        closes(report)
        if "KEEPS UP" in run.stderr:
            check(not report["timed_out"] and report["ring_full_seconds"] == 0, "KEEPS UP beside a time-out or a full ring")
        return report, run.stderr


def fail(message):
    print("FAILED:", message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def closes(report):
    total = report["delivered_bytes"] + report["dropped_bytes"] + report["lost_bytes"] + report["left_bytes"]
    check(report["accounting_closes"], "the accounting does not close: " + report["accounting_note"])
    check(report["file_bytes"] * report["loops"] == total,
          f"{report['file_bytes']} x {report['loops']} != {total}: {report}")
    check(report["lost_bytes"] == report["cut_bytes"] + report["driver_discarded_bytes"] + report["ring_discarded_bytes"],
          "lost is not its parts")
    check(report["left_bytes"] == report["unplayed_bytes"] + report["queued_at_end_bytes"] + report["ring_at_end_bytes"],
          "left is not its parts")


def validate(report, schema):
    try:
        import jsonschema
    except ImportError:
        jsonschema = None
    if jsonschema:
        try:
            jsonschema.validate(report, schema)
        except jsonschema.ValidationError as error:
            fail(f"the JSON does not follow the schema: {error.message} at {list(error.absolute_path)}")
        return
    # Without the package: every required name there, no other, each of its type.
    kinds = {"integer": int, "number": (int, float), "boolean": bool, "string": str, "array": list, "object": dict,
             "null": type(None)}
    for name in schema["required"]:
        check(name in report, f"no {name} in the JSON")
    for name, value in report.items():
        check(name in schema["properties"], f"{name} is not in the schema")
        wanted = schema["properties"][name].get("type")
        if wanted:
            types = tuple(kinds[t] for t in ([wanted] if isinstance(wanted, str) else wanted))
            check(isinstance(value, types) and not (isinstance(value, bool) and bool not in types),
                  f"{name} is {value!r}, not {wanted}")


def delivered_offsets(path):
    with open(path) as f:
        return [p["offset_bytes"] for p in map(json.loads, f) if p["outcome"] == "delivered"]


# The stream of most cases: 2 MB of kit frames, 0.2 s at 10 Mbytes/s.
def small_capture(bench):
    stream, frames = kit_frames(200, 1024, 20000, seed=21)
    return bench.write("kit.bin", stream), stream, frames


ACCOUNTED = {
    "plain": [],
    "loop": ["--loop", "3"],
    "unplug": ["--unplug-at", "0.05", "--replug-after", "0.05"],
    "stall": ["--stall-at", "0.05", "--stall-ms", "50"],
    "short_reads": ["--short-reads", "4096"],
    "flip": ["--flip-at", "500000"],
    "cut": ["--cut-at", "500000:3000"],
    "garbage": ["--garbage-at", "500000:3000"],
}


def case_accounting(bench, flag):
    """Every byte of every pass is accounted for under each fault."""
    capture, stream, frames = small_capture(bench)
    report, _ = bench.replay(capture, "--rate", "10", *ACCOUNTED[flag], handler=bench.args.crc)
    check(report["file_bytes"] == len(stream), "file_bytes is not the capture's")
    if flag in ("plain", "loop", "stall", "short_reads"):
        loops = report["loops"]
        check(report["verdict"] == "keeps_up", report["verdict"])
        check(report["delivered_packets"] == len(frames) * loops, f"{report['delivered_packets']} packets")
        check(report["dropped_bytes"] == 0 and report["lost_bytes"] == 0 and report["left_bytes"] == 0, "bytes astray")
        check(len(report["events"]["passes_begun_seconds"]) == loops - 1, "the loop boundaries")
    if flag == "unplug":
        check(len(report["events"]["losses"]) == 1, "one loss")
        check(report["lost_bytes"] == report["driver_discarded_bytes"] + report["ring_discarded_bytes"], "lost")


def frame_at(frames, offset):
    return next(i for i, (at, size) in enumerate(frames) if at <= offset < at + size)


def case_data_faults(bench):
    """A fault at an offset drops exactly the frames it spoils, and the packets file shows the rest
    where the capture has them."""
    capture, stream, frames = small_capture(bench)
    k = 50
    at, size = frames[k]
    next_at, next_size = frames[k + 1]
    packets = os.path.join(bench.dir, "packets.jsonl")
    every = [offset for offset, _ in frames]
    faults = [
        (["--flip-at", str(at + 100)], size, 0, {at}),
        (["--cut-at", f"{at + 100}:300"], size - 300, 300, {at}),
        (["--garbage-at", f"{next_at - 10}:20"], size + next_size, 0, {at, next_at}),
    ]
    for options, dropped, lost, spoiled in faults:
        report, _ = bench.replay(capture, "--rate", "10", "--packets", packets, *options, handler=bench.args.crc,
                                 expect_exit=0)
        check(report["dropped_bytes"] == dropped, f"{options}: {report['dropped_bytes']} dropped, expected {dropped}")
        check(report["lost_bytes"] == lost, f"{options}: {report['lost_bytes']} lost, expected {lost}")
        check(report["delivered_packets"] == len(frames) - len(spoiled), f"{options}: {report['delivered_packets']} packets")
        check(report["resyncs"] == 1, f"{options}: {report['resyncs']} resyncs")
        check(report["dropped_after_loss_bytes"] == 0, f"{options}: drops after a loss without one")
        fault = report["events"]["data_faults"][0]
        check(fault["seconds"] is not None and fault["seconds"] >= 0, "the fault's time")
        check(delivered_offsets(packets) == [o for o in every if o not in spoiled], f"{options}: the packets' offsets")


def case_unplug(bench):
    """The issue's unplug: lost bytes counted, four events at the times asked, and every packet after
    the loss placed where the capture has it."""
    stream, frames = kit_frames(400, 1024, 40000, seed=22)  # about 8 MB: 1.6 s at 5 Mbytes/s
    capture = bench.write("kit8.bin", stream)
    packets = os.path.join(bench.dir, "packets.jsonl")
    report, _ = bench.replay(capture, "--rate", "5", "--unplug-at", "1", "--replug-after", "0.5", "--packets", packets,
                             handler=bench.args.crc, expect_exit=0)
    check(report["verdict"] == "keeps_up", report["verdict"])
    losses = report["events"]["losses"]
    check(len(losses) == 1, f"{len(losses)} losses")
    loss = losses[0]
    check(abs(loss["unplugged_seconds"] - 1) < 0.05, f"unplugged at {loss['unplugged_seconds']} s")
    check(abs(loss["replugged_seconds"] - 1.5) < 0.05, f"replugged at {loss['replugged_seconds']} s")
    check(loss["unplugged_seconds"] <= loss["lost_reported_seconds"] <= loss["connected_reported_seconds"], "loss order")
    check(loss["replugged_seconds"] <= loss["connected_reported_seconds"], "reconnected before the replug")
    check(report["lost_bytes"] > 0 and report["lost_bytes"] == report["driver_discarded_bytes"] + report["ring_discarded_bytes"],
          "the loss is not counted")
    starts = {offset for offset, _ in frames}
    offsets = delivered_offsets(packets)
    check(len(offsets) == report["delivered_packets"], "a line per packet")
    check(all(o in starts for o in offsets), "a packet placed where no frame begins")
    check(offsets == sorted(offsets), "packets out of order")
    check(len(offsets) < len(frames), "nothing lost")
    # The capture holds no damaged frame: every drop is the cut end of the stream at the loss.
    check(report["dropped_after_loss_bytes"] == report["dropped_bytes"], "drops after the loss told apart")


def case_short_reads(bench):
    """The issue's --short-reads 100: the replay does not finish in its time-out, and says so. The
    reads of 100 bytes bring some 3 Mbytes/s, so 8 MB need more than 1 s."""
    stream, _ = kit_frames(400, 1024, 40000, seed=23)
    capture = bench.write("kit8.bin", stream)
    # At 10 Mbytes/s the handler keeps up with room to spare, even under a sanitizer; the bus does not.
    report, text = bench.replay(capture, "--rate", "10", "--short-reads", "100", "--timeout", "1",
                                handler=bench.args.crc, expect_exit=4)
    check(report["verdict"] == "did_not_finish" and report["timed_out"] and not report["finished"], report["verdict"])
    check(report["left_bytes"] > 0, "nothing left")
    check("KEEPS UP" not in text and "DID NOT FINISH" in text, "the summary's verdict")


def case_garbage(bench):
    """The issue's all-garbage capture: a handler that needs 5 us to refuse each byte is too slow at
    40 Mbytes/s, and the summary blames no ring that never filled."""
    capture = bench.write("garbage.bin", random.Random(24).randbytes(200000))
    report, text = bench.replay(capture, "--rate", "40", "--handler-arg", "packet=0,us=5", handler=bench.args.fixed,
                                expect_exit=3)
    check(report["verdict"] == "too_slow" and report["delivered_packets"] == 0, report["verdict"])
    check(report["dropped_bytes"] + report["left_bytes"] == report["file_bytes"], "the garbage is not all dropped")
    check(report["ring_full_seconds"] == 0 and "ring was full" not in text, "a full ring blamed")
    check(report["rejecting_seconds"] >= report["dropped_bytes"] * 5e-6, "refused offers' time not counted")


def case_oversized(bench):
    """The issue's 190,000-byte frames: claims the module cannot deliver, counted and failed."""
    stream, frames = kit_frames(20, 190000, 190000, seed=25)
    capture = bench.write("big.bin", stream)
    report, text = bench.replay(capture, "--rate", "40", "--handler-arg", "max-payload=200000", handler=bench.args.crc,
                                expect_exit=5)
    check(report["verdict"] == "oversized_packets", report["verdict"])
    check(report["oversized_packets"] == len(frames) and report["delivered_packets"] == 0, "oversized claims")
    check(report["module_counters"], "the module's counters")
    check("OVERSIZED PACKETS" in text, "the summary's verdict")


def case_find_limit(bench):
    """A handler that takes 1 ms a packet of 10,000 bytes keeps up to 10 Mbytes/s."""
    capture = bench.write("fixed.bin", bytes(500000))
    report, _ = bench.replay(capture, "--rate", "40", "--find-limit", "--handler-arg", "packet=10000,us=1000",
                             handler=bench.args.fixed, expect_exit=3)
    limit = report["find_limit"]["limit_MBps"]
    check(limit is not None and abs(limit - 10) <= 1, f"the limit found is {limit} Mbytes/s, planted 10")
    lasts = report["find_limit"]["ring_lasts_seconds"]
    expected = 16 * 1048576 / ((40 - limit) * 1e6)
    check(lasts is not None and abs(lasts - expected) < 0.01 * expected, f"the ring lasts {lasts} s, not {expected}")


CASES = {f"accounting_{flag}": (lambda flag: lambda bench: case_accounting(bench, flag))(flag) for flag in ACCOUNTED}
CASES.update({"data_faults": case_data_faults, "unplug": case_unplug, "short_reads": case_short_reads,
              "garbage": case_garbage, "oversized": case_oversized, "find_limit": case_find_limit})


def main():
    parser = argparse.ArgumentParser()
    for name in ("tool", "crc", "fixed", "schema", "dir"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    CASES[args.case](Bench(args))
    print("passed")


if __name__ == "__main__":
    main()
