#!/usr/bin/env python3
"""Where a recorded window's instructions go: by class and by function, per output sample.

    breakdown.py STREAM ADDRS STRACE ROOT ARCH SAMPLES

STREAM and ADDRS are what insn_count.c writes with addrs=1 (FILE.stream, FILE.addrs);
STRACE is qemu's -strace log of the same run, from which the libraries' load addresses
are read; ROOT is the folder qemu's -L named (library paths in the log are inside it);
ARCH is aarch64, armhf or x86_64; SAMPLES is how many output samples the window holds.

The classes: floating-point arithmetic (of which divisions and square roots),
floating-point compares and selects, floating-point register moves, floating-point loads
and stores, integer loads and stores, branches (calls and returns included), and the
rest, integer and address work. Instructions executed inside the C or maths library are
counted apart as well, by library. On x86_64 an arithmetic instruction may read memory
itself: those are counted as arithmetic, and how many did is shown.
"""
import bisect
import os
import re
import subprocess
import sys
from collections import Counter

MC_TRIPLE = {"aarch64": ["aarch64"], "armhf": ["thumbv7-linux-gnueabihf", "armv7-linux-gnueabihf"],
             "x86_64": ["x86_64"]}
CONDITIONS = "eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al"


def disassemble(encodings, triples):
    """Text for each encoding (a line of "0x.." bytes), trying the triples in turn."""
    text = {}
    todo = list(encodings)
    for triple in triples:
        if not todo:
            break
        out = subprocess.run(["llvm-mc", "--disassemble", "--show-encoding", "-triple=" + triple],
                             input="\n".join(todo) + "\n", capture_output=True, text=True).stdout
        # A branch's target shows as a fixup ("A") in place of its bytes: such an
        # encoding matches any bytes there.
        fixups = []
        for line in out.splitlines():
            m = re.match(r"\s*(.*?)\s*(?://|#|@|;)\s*encoding: \[(.*)\]", line)
            if not m:
                continue
            parts = [b.strip() for b in m.group(2).split(",")]
            insn = m.group(1).replace("\t", " ")
            if all(p.startswith("0x") for p in parts):
                text.setdefault(" ".join(parts), insn)
            else:
                fixups.append(([p if p.startswith("0x") else None for p in parts], insn))
        for e in todo:
            if e in text:
                continue
            got = e.split()
            for parts, insn in fixups:
                if len(parts) == len(got) and all(p is None or p == g for p, g in zip(parts, got)):
                    text[e] = insn
                    break
        todo = [e for e in todo if e not in text]
    return text


def classify(arch, insn):
    parts = insn.split(None, 1)
    op = parts[0].lower() if parts else "?"
    args = parts[1] if len(parts) > 1 else ""
    if arch == "aarch64":
        if re.fullmatch(r"b|bl|blr|br|ret|cbz|cbnz|tbz|tbnz|b\.\w+", op):
            return "branch"
        if op in ("fdiv",):
            return "fp div"
        if op in ("fsqrt",):
            return "fp sqrt"
        if re.fullmatch(r"f(add|sub|mul|nmul|neg|abs|max|min|maxnm|minnm|n?m(add|sub))|"
                        r"frint\w*|fcvt\w*|[su]cvtf", op):
            return "fp arith"
        if op in ("fcmp", "fcmpe", "fccmp", "fccmpe", "fcsel"):
            return "fp compare/select"
        if op in ("fmov", "movi", "dup", "ins") or (op == "mov" and re.match(r"\s*v\d", args)):
            return "fp move"
        if re.fullmatch(r"ld\w*|st\w*|prfm", op):
            reg = args.strip().split(",")[0].strip()
            return "fp load/store" if re.fullmatch(r"[qdsvhb]\d+(\.\w+)?|\{.*", reg) else "int load/store"
        return "int/address"
    if arch == "armhf":
        base = op.split(".")[0]
        if re.fullmatch(r"(b|bl|blx|bx)(%s)?" % CONDITIONS, base) or base in ("cbz", "cbnz", "tbb", "tbh"):
            return "branch"
        if base.startswith("vdiv"):
            return "fp div"
        if base.startswith("vsqrt"):
            return "fp sqrt"
        if re.fullmatch(r"v(add|sub|mul|nmul|neg|abs|mla|mls|nmla|nmls|fma|fms|cvt\w*|rint\w*|maxnm|minnm|max|min)"
                        r"(%s)?" % CONDITIONS, base):
            return "fp arith"
        if re.fullmatch(r"v(cmp|cmpe|mrs|sel\w*)(%s)?" % CONDITIONS, base):
            return "fp compare/select"
        if re.fullmatch(r"vmov(%s)?" % CONDITIONS, base):
            return "fp move"
        if re.fullmatch(r"v(ldr|str|ldm\w*|stm\w*|push|pop|ld\d|st\d)(%s)?" % CONDITIONS, base):
            return "fp load/store"
        if re.fullmatch(r"(ldr|str|ldm|stm)\w*|push|pop", base):
            return "int load/store"
        return "int/address"
    # x86_64, AT&T syntax
    mem = "(" in args
    if op.startswith("j") or op in ("call", "callq", "ret", "retq"):
        return "branch"
    core = op[1:] if op.startswith("v") and not op.startswith("vzero") else op
    if core.startswith("div") and core[-2:] in ("sd", "ss", "pd", "ps"):
        return "fp div+mem" if mem else "fp div"
    if core.startswith("sqrt"):
        return "fp sqrt+mem" if mem else "fp sqrt"
    if re.fullmatch(r"(add|sub|mul|max|min|and|andn|or|xor)(sd|ss|pd|ps)|cvt\w+|round\w+|"
                    r"f?n?m(add|sub)\w*", core):
        return "fp arith+mem" if mem else "fp arith"
    if re.fullmatch(r"u?comi(sd|ss)|cmp\w*(sd|ss|pd|ps)|blendv\w*", core):
        return "fp compare/select"
    if re.fullmatch(r"mov(sd|ss|apd|aps|upd|ups|q|d|dqa|dqu|hpd|lpd)|unpck\w+|shuf\w+|punpck\w+|pxor|"
                    r"movddup|pshufd", core):
        return "fp load/store" if mem else "fp move"
    if mem and not op.startswith("lea") and not op.startswith("nop"):
        return "int load/store"
    return "int/address"


def load_modules(strace, root):
    """(start, end, path) of each executable mapping of a file, from the -strace log."""
    fds, modules = {}, []
    for line in open(strace, errors="replace"):
        m = re.search(r'openat\([^,]+,"([^"]+)",[^)]*\) = (\d+)', line)
        if m:
            fds[m.group(2)] = m.group(1)
            continue
        # mmap2 (32-bit targets) counts its file offset in 4 KiB pages.
        m = re.search(r"mmap(2?)\((\w+),(\d+),([A-Z_|]+),[A-Z_|]+,(\d+),(\w+)\) = (0x[0-9a-f]+)", line)
        if m and "PROT_EXEC" in m.group(4) and m.group(5) in fds:
            path = fds[m.group(5)]
            if os.path.exists(root + path):
                path = root + path
            at = int(m.group(7), 16)
            offset = int(m.group(6), 16) * (4096 if m.group(1) else 1)
            modules.append((at, at + int(m.group(3)), path, at - offset))
    return modules


def symbols(path, arch):
    """Sorted (address, name) of the functions of an ELF file."""
    rows = []
    for dyn in ([], ["-D"]):
        out = subprocess.run(["llvm-nm", "-C", "--defined-only", "--no-sort"] + dyn + [path],
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.match(r"([0-9a-f]+) ([tTwWiI]) (.*)", line)
            if m:
                addr = int(m.group(1), 16)
                if arch == "armhf":
                    addr &= ~1
                rows.append((addr, m.group(3)))
        if rows:
            break
    rows.sort()
    return rows


def short(name):
    name = name.replace("tarvex::", "").replace("(anonymous namespace)::", "")
    name = re.sub(r"^((auto|void|double|float|bool|int) )+", "", name)
    # Drop the parameter list; a lambda keeps its name and template arguments.
    depth, cut = 0, len(name)
    for i, ch in enumerate(name):
        if ch in "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0 and i > 0:
            cut = i
            break
    rest = name[cut:]
    name = name[:cut]
    m = re.search(r"'lambda'\(.*?\)::operator\(\)(<[^()]*(\([^()]*\)[^()]*)*>)?", rest)
    if m:
        name += "::lambda" + (m.group(1) or "")
    return name


def main():
    stream, addrs, strace, root, arch, samples = sys.argv[1:7]
    samples = float(samples)
    # A window of whole blocks (an idle score) is shown per 512-frame block.
    unit = "512-frame block" if samples >= 512 else "sample"
    per = samples / 512 if samples >= 512 else samples
    lines = [l.strip() for l in open(stream)]
    vaddrs = [int(a, 16) for a in open(addrs)]
    n = min(len(lines), len(vaddrs))
    modules = load_modules(strace, root)
    starts = sorted(modules)
    syms = {}

    def where(a):
        i = bisect.bisect_right([m[0] for m in starts], a) - 1
        if i < 0 or a >= starts[i][1]:
            return None, 0
        return starts[i][2], a - starts[i][3]

    text = disassemble(sorted(set(lines[:n])), MC_TRIPLE[arch])
    by_class, by_function, by_library, fp_ops = Counter(), Counter(), Counter(), Counter()
    for line, a in zip(lines[:n], vaddrs[:n]):
        insn = text.get(line, "?")
        cls = classify(arch, insn) if insn != "?" else "not decoded"
        by_class[cls] += 1
        if cls.startswith("fp arith") or cls.startswith("fp div") or cls.startswith("fp sqrt"):
            fp_ops[insn.split()[0].split(".")[0]] += 1
        path, offset = where(a)
        lib = os.path.basename(path) if path else "(player, loader)"
        if path and not lib.startswith("tarvex"):
            by_library[lib.split(".so")[0]] += 1
        if path:
            if path not in syms:
                syms[path] = symbols(path, arch)
            s = syms[path]
            j = bisect.bisect_right(s, (offset, "\uffff")) - 1
            fn = short(s[j][1]) if j >= 0 else "?"
            if not lib.startswith("tarvex"):
                fn = "%s: %s" % (lib.split(".so")[0], fn)
        else:
            fn = lib
        by_function[fn] += 1

    total = sum(by_class.values())
    print("%s: %d instructions in %d samples, %.1f per %s" % (arch, total, samples, total / per, unit))
    print()
    print("| class | per %s | share |" % unit)
    print("|---|---|---|")
    order = ["fp arith", "fp arith+mem", "fp div", "fp div+mem", "fp sqrt", "fp sqrt+mem",
             "fp compare/select", "fp move", "fp load/store", "int load/store", "int/address",
             "branch", "not decoded"]
    for cls in order + sorted(set(by_class) - set(order)):
        if by_class[cls]:
            print("| %s | %.1f | %.1f %% |" % (cls, by_class[cls] / per, 100.0 * by_class[cls] / total))
    for lib, k in sorted(by_library.items()):
        print("| (inside %s) | %.1f | %.1f %% |" % (lib, k / per, 100.0 * k / total))
    print()
    print("Floating-point arithmetic by operation, per %s: " % unit +
          ", ".join("%s %.1f" % (op, k / per) for op, k in fp_ops.most_common()))
    print()
    print("| function | per %s | share |" % unit)
    print("|---|---|---|")
    for fn, k in by_function.most_common():
        if k / per < 0.5:
            break
        print("| %s | %.1f | %.1f %% |" % (fn, k / per, 100.0 * k / total))


if __name__ == "__main__":
    main()
