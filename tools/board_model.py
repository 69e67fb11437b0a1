"""A cost model of the solve on a board: the ARM1176JZF-S with the MMU off,
so every load and store goes to SDRAM uncached, over the bus.

    cycles = instructions
           + VFP issue: 1 more cycle for each double multiply and
             multiply-subtract (the VFP11 issues them every 2 cycles), 28
             more for each divide (every 29)
           + latency stalls of the trailing update: a multiply-subtract's
             result is ready 9 cycles after issue, so a tile with a
             independent sums waits max(0, 9 - 2a) cycles a round of a
           + requests x C: every memory instruction is one request that the
             core waits for (strongly ordered: the MMU is off)
           + (beats - requests) x BEAT: the further 64-bit beats of a vldm or
             vstm of several doubles, one a bus cycle

C, the cost of one uncached request in core cycles, is the parameter. BEAT
is the core clock over the bus clock: 700 / 250 MHz on a Pi 1 with its
firmware's defaults (1000 / 400 on a Zero: 2.5). The ARM1176's manual gives
the VFP11's issue rates and latencies and says strongly ordered accesses
wait for completion; neither it nor the BCM2835's manual gives the time an
access to SDRAM takes, so C spans what the clocks allow: an access crosses
to the VideoCore's bus (250 MHz), may hit its 128 KiB L2, else reaches the
LPDDR2 SDRAM (400 MHz). At the least some 8 bus cycles (an L2 hit): 20 core
cycles; an SDRAM access with its row open, about 70 ns: 50; a row to open
and the VideoCore's traffic to wait for, about 140 ns: 100.

The model leaves out: the instruction fetches (the instruction cache works
with the MMU off; the factorisation's runs fit it), the substitutions'
latency stalls (the same for every shape), any overlap of a store with what
follows, SDRAM refresh and page effects beyond C. It ranks shapes; its
absolute times are estimates, not a board's measurement.

A shape r x p x c is a tile of the trailing update: r rows, p pivots, c
columns, r*c sums, c pivot-row values and r*p multipliers in the 16 double
registers. The shipped 1 x 4 x 6, and the 2 x 4 x 2 and 3 x 4 x 1 of the
shapes image, are measured by the memory profiler (those two run their
columns in a loop, 2 instructions a tile, and 3 x 4 x 1 takes the rows left
over one at a time). The others are the measured solve with the trailing
update's instructions, requests and beats exchanged for the shape's,
counted as the shipped solver counts them (straight runs entered at the
width, no loop instructions a tile, the rows and columns left over in
narrower groups); for 2 x 4 x 2 that count comes within 0.02 % of the
measured requests and beats, for 3 x 4 x 1 within 0.4 %. Blocks of other
than 4 pivots move multiply-subtracts between the trailing update and the
panels; those are charged at the rate of the shipped solve's other
multiply-subtracts."""

N = 192
CORE_MHZ = 700
BEAT = 700 / 250
REQUEST_CYCLES = (20, 50, 100)
VFP_LATENCY = 9
VFP_ISSUE = 2
DIVIDE_ISSUE = 29

SHIPPED = (1, 4, 6)
# Shapes with a kernel of their own in the shapes image (benchmark/lu_shapes.cpp):
# measured, with the loop they run their columns in.
MEASURED_VARIANTS = ((2, 4, 2), (3, 4, 1))
SHAPES = ((1, 4, 6), (1, 2, 7), (1, 3, 6), (1, 5, 5), (1, 6, 5), (1, 8, 4), (1, 10, 3),
          (2, 2, 4), (2, 3, 3), (2, 4, 2), (2, 6, 1), (3, 4, 1))


def name(shape):
    return "%dx%dx%d" % shape


def shipped_trailing():
    """The shipped trailing update's instructions, requests, beats and
    multiply-subtracts, along the loops of benchmark/lu_solver_arm.S: rows in
    pairs (10 instructions a pair beyond the segments), per row a vldm of
    its 4 multipliers, then (W - rc) / 6 segments of 6 columns and rc / 4 of
    4 (rc = W mod 12), each 1 + 4 loads and 1 store; 20 instructions of
    set-up a block."""
    t = dict(instructions=0, requests=0, beats=0, mls=0)
    for k in range(0, N - 4, 4):
        w = N - 4 - k
        rc = w % 12
        six, four = (w - rc) // 6, rc // 4
        t["instructions"] += 20 + 10 * (w // 2) + w * (30 * six + 22 * four) + w  # + multiplier loads
        t["requests"] += w * (1 + 6 * (six + four))
        t["beats"] += w * (4 + 6 * w)
        t["mls"] += 4 * w * w
    return t


def shape_trailing(shape):
    """The same for a tile r x p x c in blocks of p pivots, as straight runs
    entered at the width: per group of r rows, r multiplier loads, r + p
    pointers set and 3 branches; per group of c columns, r loads and r
    stores of the sums and p pivot-row loads. The W mod r rows and W mod c
    columns left over take a group of their own, narrower."""
    r, p, c = shape
    t = dict(instructions=0, requests=0, beats=0, mls=0)
    for k in range(0, N - p, p):
        w = N - p - k
        t["instructions"] += 20
        row_groups = [r] * (w // r) + ([w % r] if w % r else [])
        col_groups = [c] * (w // c) + ([w % c] if w % c else [])
        for rr in row_groups:
            t["instructions"] += rr + (rr + p) + 3
            t["requests"] += rr
            t["beats"] += rr * p
            for cc in col_groups:
                t["instructions"] += 2 * rr + p + rr * p * cc
                t["requests"] += 2 * rr + p
                t["beats"] += (2 * rr + p) * cc
        t["mls"] += p * w * w
    return t


def stall_cycles(shape, mls):
    """Cycles the trailing update waits for results: a round of a = r*c
    independent multiply-subtracts issues in 2a cycles, the next round's
    first needs the result 9 cycles after its own issue."""
    r, p, c = shape
    a = r * c
    return mls * max(0, VFP_LATENCY - VFP_ISSUE * a) / a


def totals(shape, measured, variants=None):
    """instructions, requests and beats of the whole solve with this shape;
    measured: the shipped solve's, from the profiler; variants: the other
    shapes measured, by name."""
    if variants and name(shape) in variants:
        v = variants[name(shape)]
        return dict(source="measured", instructions=v["instructions"], requests=v["requests"],
                    beats=v["beats"], trailing_mls=shape_trailing(shape)["mls"])
    if shape == SHIPPED:
        return dict(source="measured", instructions=measured["instructions"],
                    requests=measured["requests"], beats=measured["beats"], trailing_mls=shipped_trailing()["mls"])
    base, new = shipped_trailing(), shape_trailing(shape)
    # Blocks of p pivots leave p * W^2 summed over the blocks to the trailing
    # update; the multiply-subtracts that moves into the panels (or out of
    # them, for fewer than 4 pivots) cost what the shipped solve's other
    # multiply-subtracts cost on average.
    other_mls = measured["multiply_subtracts"] - base["mls"]
    moved = base["mls"] - new["mls"]
    t = dict(source="derived", trailing_mls=new["mls"])
    for key in ("instructions", "requests", "beats"):
        rest = measured[key] - base[key]
        t[key] = round(rest + moved * rest / other_mls + new[key])
    return t


def cycles(shape, t, work, request_cycles):
    """Modelled core cycles of the solve; work: the floating-point operations
    (divisions, multiplications, multiply_subtracts)."""
    vfp = (work["multiplications"] + work["multiply_subtracts"]) * (VFP_ISSUE - 1) \
        + work["divisions"] * (DIVIDE_ISSUE - 1)
    return (t["instructions"] + vfp + stall_cycles(shape, t["trailing_mls"])
            + t["requests"] * request_cycles + (t["beats"] - t["requests"]) * BEAT)


def model(measured, work, variants=None):
    """The model's figures for every shape at each value of C, as a
    JSON-ready dict."""
    shapes = []
    for shape in SHAPES:
        t = totals(shape, measured, variants)
        cyc = {str(c): round(cycles(shape, t, work, c)) for c in REQUEST_CYCLES}
        shapes.append(dict(shape=name(shape), rows=shape[0], pivots=shape[1], columns=shape[2],
                           shipped=shape == SHIPPED, source=t["source"], instructions=t["instructions"],
                           requests=t["requests"], beats=t["beats"],
                           stall_cycles=round(stall_cycles(shape, t["trailing_mls"])),
                           cycles=cyc, ms={k: round(v / (CORE_MHZ * 1000), 2) for k, v in cyc.items()}))
    # C above which the shipped shape beats each other one (they make more requests).
    ship = next(s for s in shapes if s["shipped"])
    ship_t = totals(SHIPPED, measured)
    above = 0.0
    for shape in SHAPES:
        if shape == SHIPPED:
            continue
        t = totals(shape, measured, variants)
        fixed = cycles(shape, t, work, 0) - cycles(SHIPPED, ship_t, work, 0)
        extra = t["requests"] - ship_t["requests"]
        if extra > 0:
            above = max(above, -fixed / extra)
    fastest = {str(c): min(shapes, key=lambda s: s["cycles"][str(c)])["shape"] for c in REQUEST_CYCLES}
    rank = {str(c): 1 + sorted(s["cycles"][str(c)] for s in shapes).index(
        next(s for s in shapes if s["shipped"])["cycles"][str(c)]) for c in REQUEST_CYCLES}
    # The best compromise over the range of C: the least worst loss against
    # the fastest shape at each value.
    for s in shapes:
        losses = {c: s["cycles"][c] / min(o["cycles"][c] for o in shapes) - 1 for c in s["cycles"]}
        worst = max(losses, key=losses.get)
        s["worst_loss"] = {"request_cycles": int(worst), "percent": round(100 * losses[worst], 1)}
    compromise = min(shapes, key=lambda s: s["worst_loss"]["percent"])["shape"]
    return dict(core_mhz=CORE_MHZ, best_compromise=compromise, beat_cycles=round(BEAT, 2), request_cycles=list(REQUEST_CYCLES),
                shapes=shapes, fastest=fastest, shipped_rank=rank,
                shipped_fastest_above_cycles=round(max(above, 0.0), 1), shipped=ship["shape"])


def format_model(m):
    cs = m["request_cycles"]
    lines = ["board model, MMU off, %d MHz: cycles = instructions + VFP issue + stalls + requests x C"
             " + further beats x %.1f" % (m["core_mhz"], m["beat_cycles"]),
             "%-17s%-9s%12s %10s %10s" % ("r x p x c", "counts", "instructions", "requests", "beats")
             + "".join(" %9s" % ("C=%d ms" % c) for c in cs)]
    for s in m["shapes"]:
        lines.append("%-17s%-9s%12d %10d %10d" % (s["shape"] + (" shipped" if s["shipped"] else ""), s["source"],
                                                  s["instructions"], s["requests"], s["beats"])
                     + "".join(" %9.2f" % s["ms"][str(c)] for c in cs))
    lines.append("fastest: " + ", ".join("C=%d %s" % (c, m["fastest"][str(c)]) for c in cs)
                 + "; the shipped shape's place: " + ", ".join("%d" % m["shipped_rank"][str(c)] for c in cs)
                 + " of %d" % len(m["shapes"]))
    lines.append("the shipped shape is the fastest for C above %.1f cycles a request"
                 % m["shipped_fastest_above_cycles"])
    ranked = sorted(m["shapes"], key=lambda s: s["worst_loss"]["percent"])
    lines.append("best compromise over C (least worst loss against the fastest): "
                 + ", ".join("%s %.1f %% (C=%d)" % (s["shape"], s["worst_loss"]["percent"],
                                                     s["worst_loss"]["request_cycles"]) for s in ranked[:3]))
    return "\n".join(lines)
