#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz corpora (fuzz/corpus/<target>/seed-*).

The seeds start the fuzzers from inputs that mean something: real state chunks and
their damaged forms, and scripts in the byte language the dispatcher and audio targets
read (fuzz/FuzzInput.h: little-endian, front to back, zeros after the end).
Run it from anywhere; it rewrites only files named seed-*.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# id, plain default, normalized default (the synth's parameter table)
PARAMS = [
    ("volume", 0.0, 0.8), ("cutoff", 50.0, 0.5), ("reso", 50.0, 0.5), ("envmod", 50.0, 0.5),
    ("decay", 500.0, 0.5), ("accent", 50.0, 0.5), ("tune", 0.0, 0.5), ("wave", 0.0, 0.0),
    ("drive", 0.0, 0.0), ("drivetype", 1.0, 1.0 / 3.0), ("cutrange", 0.0, 0.0),
    ("bassboost", 0.0, 0.0), ("slide", 110.0, 5.0 / 12.0), ("accsweep", 50.0, 0.5),
    ("preset", 0.0, 0.0), ("accentlight", 0.0, 0.0), ("slidelight", 0.0, 0.0),
    ("accthresh", 100.0, 99.0 / 126.0), ("glideback", 0.0, 0.0), ("drivetone", 50.0, 0.5),
    ("theme", 0.0, 0.0),
]


def chunk(entries, version=2, extra=b"", count=None):
    out = b"MPCP" + struct.pack("<II", version, len(entries) if count is None else count)
    for ident, plain, norm in entries:
        raw = ident.encode()
        out += bytes([len(raw)]) + raw + struct.pack("<f", plain)
        if version >= 2:
            out += struct.pack("<f", norm)
    return out + struct.pack("<I", len(extra)) + extra


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def chunk_seeds():
    full = chunk(PARAMS)
    write("chunk", "defaults", full)
    driven = [(i, p, n) for i, p, n in PARAMS]
    driven[8] = ("drive", 85.0, 0.85)
    driven[14] = ("preset", 3.0, 0.5)
    driven[19] = ("drivetone", 60.0, 0.6)
    write("chunk", "driven", chunk(driven))
    write("chunk", "version1", chunk([("cutoff", 30.0, 0), ("reso", 90.0, 0)], version=1))
    write("chunk", "unknown-id", chunk([("flux", 1.0, 0.5), ("reso", 75.0, 0.75)]))
    write("chunk", "plain-disagrees", chunk([("cutoff", 75.0, 0.2)]))
    write("chunk", "cut-in-entry", full[:12 + 5 * 14 + 3])
    write("chunk", "count-zero", chunk([]))
    write("chunk", "extra-block", chunk(PARAMS[:3], extra=b"\x01\x02\x03\x04"))
    write("chunk", "extra-too-long", chunk(PARAMS[:3])[:-4] + struct.pack("<I", 1000) + b"xy")
    nan, inf = float("nan"), float("inf")
    write("chunk", "non-finite",
          chunk([("volume", nan, nan), ("cutoff", inf, inf), ("reso", -inf, 2.0),
                 ("theme", 1.0, -0.5)]))
    write("chunk", "huge-count", chunk(PARAMS[:2], count=0xFFFFFFFF))
    write("chunk", "version99", chunk(PARAMS[:5], version=99))
    write("chunk", "long-id", chunk([("x" * 255, 1.0, 0.5), ("preset", 6.0, 1.0)]))


# ---- dispatcher scripts (fuzz_dispatcher.cpp) ----
# A step is one byte (its value modulo 8 picks the kind) and its arguments.
def u16(v): return struct.pack("<H", v & 0xFFFF)
def i32(v): return struct.pack("<i", v)


def small_index(i):  # odd selector, then range(-1, 30) over a u16
    return bytes([1]) + u16(i + 1)


def value_small(v):  # selector 0: range(0, 8)
    return bytes([0]) + u16(v)


def opt_zero(): return bytes([0])                  # interestingFloat case 0: 0.0
def opt_raw(f): return bytes([9]) + struct.pack("<f", f)
def ptr_given(): return bytes([1])
def ptr_null(): return bytes([0])


def dispatch(opcode, index=0, value=0, opt=None, ptr=True, tail=b""):
    if opcode == 1:  # effClose: the target reopens and reads nothing more for it
        return bytes([0, 1])
    return (bytes([0, opcode]) + small_index(index) + value_small(value) +
            (opt if opt is not None else opt_zero()) + (ptr_given() if ptr else ptr_null()) + tail)


def block(frames, style=0):
    return bytes([5, 1]) + u16(frames) + bytes([style])


def dispatcher_seeds():
    texts = [5, 6, 7, 8, 29, 45, 47, 48]
    write("dispatcher", "texts", bytes([1]) + b"".join(dispatch(op, 3) for op in texts) + block(64))
    write("dispatcher", "properties",
          bytes([0]) + b"".join(dispatch(op, i) for op in (33, 34, 56) for i in (0, 1, 2, 21)))
    write("dispatcher", "configuration",
          bytes([1]) + dispatch(10, opt=opt_raw(48000.0)) + dispatch(11, value=7) +
          dispatch(12, value=1) + block(300) + dispatch(10, opt=opt_raw(0.0)) + block(17, 4))
    chunk_bytes = chunk(PARAMS[:4])
    write("dispatcher", "chunks",
          bytes([0]) + dispatch(23) + dispatch(2, value=5) +
          dispatch(24, ptr=True, tail=u16(len(chunk_bytes)) + chunk_bytes + bytes([1])) + block(128))
    text = b"Fold"
    write("dispatcher", "string-to-parameter",
          bytes([0]) + dispatch(27, 9, tail=u16(len(text)) + text) +
          dispatch(51, tail=u16(19) + b"receiveVstMidiEvent"))
    events = bytes([1]) + u16(3)  # three events
    for status, note, vel in ((0x90, 60, 127), (0x80, 60, 0), (0xB0, 123, 0)):
        events += bytes([3, 1]) + u16(10) + bytes([status, note, vel, 0])
    events += bytes([1])  # the list keeps its count
    write("dispatcher", "events", bytes([1]) + dispatch(25, tail=events) + block(256) + bytes([7]) +
          block(256))
    write("dispatcher", "parameters",
          bytes([0]) + b"".join(bytes([3, 1]) + u16(i + 1) + opt_raw(0.25 * (i % 5)) for i in range(22)) +
          b"".join(bytes([4, 1]) + u16(i + 1) for i in range(22)) + block(32))
    write("dispatcher", "close-and-reopen", bytes([0]) + dispatch(1) + block(64) + dispatch(1))


# ---- audio scripts (fuzz_audio.cpp) ----
# A block: the change mask, its arguments, the frame count, then the events.
def audio_block(frames, events, changes=0, args=b"", style=None):
    out = bytes([changes]) + args
    out += bytes([1]) + u16(frames - 1)  # byte % 4 != 0: range(1, 512)
    out += bytes([1]) + u16(len(events))  # shape % 16 != 0: range(0, 24)
    for where, status, d1, d2 in events:
        where = where if where % 8 else where + 1  # a multiple of 8 reads a raw offset
        kind = {0x90: 0, 0x80: 1}.get(status & 0xF0)
        if kind is None:  # any message: its three bytes as they are
            out += bytes([where, 0xFF, status, d1, d2])
        else:  # a note on channel 1: data1 is 24 + byte % 72
            out += bytes([where, kind, d1 - 24, d2])
    if changes & 0x40:
        out += bytes([style or 0])
    return out


def audio_seeds():
    line = b""
    for step in range(8):
        note = 36 + (step * 7) % 12
        line += audio_block(512, [(0, 0x90, note, 127 if step % 3 == 0 else 80),
                                  (200, 0x80, note, 0)])
    write("audio", "line", line)
    slides = b"".join(audio_block(256, [(10, 0x90, 40 + s, 100), (250, 0x80, 39 + s, 0)])
                      for s in range(10))
    write("audio", "slides", slides)
    retrigger = audio_block(512, [(0, 0x90, 40, 100)]) + audio_block(
        512, [(0, 0x90, 43, 90), (1, 0x80, 40, 0)]) + audio_block(512, [(100, 0x80, 43, 0)])
    write("audio", "retrigger", retrigger)
    rate = audio_block(512, [(0, 0x90, 48, 127)], changes=0x01, args=bytes([3])) + audio_block(
        512, [], changes=0x01, args=bytes([0])) + audio_block(512, [(0, 0x80, 48, 0)])
    write("audio", "rates", rate)
    program = audio_block(512, [(0, 0x90, 36, 127)], changes=0x08, args=u16(6)) + audio_block(
        512, [(0, 0xB0, 123, 0)], changes=0x10)
    write("audio", "program-and-transport", program)
    loud = audio_block(512, [(0, 0x90, 30, 127)], changes=0x20,
                       args=u16(7) + b"".join(u16(p + 1) + bytes([1]) for p in (0, 2, 8, 11, 5, 3, 13, 1)))
    write("audio", "loud", loud + b"".join(audio_block(512, []) for _ in range(6)))
    write("audio", "buffers", audio_block(333, [(0, 0x90, 50, 100)], changes=0x40, style=4) +
          audio_block(64, [], changes=0x40, style=5) + audio_block(64, [], changes=0x40, style=7))


# fuzz_lv2's language: a rate byte, then steps; a step's first byte picks the operation
# (0 restore bytes, 1 save and restore, 2 re-activate, 3 connect a port, 4-9 a block).
def lv2_control(port, value):  # a control port index and interestingFloat case 9 (raw)
    return bytes([port]) + bytes([9]) + struct.pack("<f", value)


def lv2_midi(frame, status, data1, data2):  # interestingInt case 4, kind 2, length 3
    return bytes([4]) + u16(frame) + bytes([2, 1, status, data1, data2, 0])


def lv2_position(speed):  # at frame 0: the speed key (index 0) as a float
    return bytes([4]) + u16(0) + bytes([0]) + u16(1) + bytes([0, 0, 9]) + struct.pack("<f", speed)


def lv2_block(frames, events=(), controls=()):
    out = bytes([4]) + u16(len(controls)) + b"".join(lv2_control(p, v) for p, v in controls)
    out += bytes([1]) + u16(len(events)) + b"".join(events)
    return out + bytes([1]) + u16(frames - 1)


def lv2_seeds():
    line = bytes([0]) + b"".join(
        lv2_block(512, [lv2_midi(0, 0x90, 36 + s % 12, 127 if s % 3 == 0 else 80),
                        lv2_midi(300, 0x80, 36 + s % 12, 0)], [(s % 18, 10.0 * s)])
        for s in range(8))
    write("lv2", "line", line)
    write("lv2", "transport", bytes([1]) + lv2_block(256, [lv2_position(1.0), lv2_midi(10, 0x90, 40, 100)]) +
          lv2_block(256, [lv2_position(0.0)]) + lv2_block(2048))
    write("lv2", "state", bytes([0]) + lv2_block(64, [lv2_midi(0, 0x90, 45, 127)]) + bytes([1]) +
          bytes([0]) + u16(40) + bytes(40) + bytes([1, 1]) + lv2_block(1024))
    write("lv2", "ports", bytes([2]) + bytes([3, 1, 0]) + lv2_block(128, [lv2_midi(0, 0x90, 50, 90)]) +
          bytes([3, 1, 1]) + lv2_block(128) + bytes([2]) + lv2_block(128))


if __name__ == "__main__":
    chunk_seeds()
    dispatcher_seeds()
    audio_seeds()
    lv2_seeds()
