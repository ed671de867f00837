#!/usr/bin/env python3
"""Searches for slow input shapes: random nests of openers, ended by tails.

    python3 bench/python/shape_search.py [--seconds 600] [--seed 1] [--size 250K] [--top 25]

Each candidate is a unit of one to three OPENERS, nested 50, 300 or 1,000
times, then two TAILS and a newline, repeated to --size bytes. A candidate
slower than --floor s/MB there is timed again at four times the size; the
slowest are listed with both figures and the ratio of the times (4 for linear
work). A shape found here belongs in scaling_bench.py once it is understood.
Run it against an installed module (`pip install .`).
"""

import argparse
import random
import time

import dorirezoza

OPENERS = [
    "a[f(", "(match a + ", "let [", "'${ ", "fn(", "if a { ", "{ ", "x.m(", "match v { case [", "(a: ", "[",
    "f(", "a[", "- ", "not ", "a + (", "(", "match a + a[f(", "let (a: ", "for x in ", "while a { ",
    "a::b(", "x = ", "a..", "type(", "case ", "else ",
]
TAILS = [
    "", "}", "}}", "}}]", "]", ")", ")]", "match}}]", "]]]] /]=]", ") + ;", "a[b>(c)</;", ")..;", "'",
    "}'", ";", "=", " = v;", " { x } }", "else", "case", "fn", '"', ",", "..", "x } y } z }",
]


def seconds_per_mb(text):
    config = dorirezoza.Config()
    best = float("inf")
    for _ in range(2):
        start = time.perf_counter()
        dorirezoza.compile(text, config)
        best = min(best, time.perf_counter() - start)
    return best / len(text.encode()) * 1e6


def parse_size(text):
    scale = {"K": 1000, "M": 1000_000}.get(text[-1:].upper(), 1)
    return int(float(text.rstrip("KkMm")) * scale)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=600, help="how long to search")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--size", type=parse_size, default=250_000, help="bytes of the first timing")
    parser.add_argument("--floor", type=float, default=0.3, help="s/MB below which a candidate is dropped")
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    found = []
    deadline = time.monotonic() + args.seconds
    while time.monotonic() < deadline:
        opener = "".join(rng.choice(OPENERS) for _ in range(rng.randint(1, 3)))
        depth = rng.choice([50, 300, 1000])
        tail = rng.choice(TAILS) + rng.choice(TAILS)
        unit = opener * depth + tail + "\n"
        copies = max(1, args.size // len(unit))
        small = seconds_per_mb(unit * copies)
        if small < args.floor:
            continue
        large = seconds_per_mb(unit * (4 * copies))
        found.append((large, small, opener, depth, tail))
    found.sort(reverse=True)
    for large, small, opener, depth, tail in found[: args.top]:
        print(f"{large:7.2f} s/MB at 4n ({small:.2f} at n, ratio {4 * large / small:.1f})  "
              f"{opener!r} * {depth} + {tail!r}")


if __name__ == "__main__":
    main()
