#!/usr/bin/env python3
"""Independent reference values for the engine's seeded sources.

Prints the numbers that tests/core/layertree_sources/ compares SceneNoise and V2Flow with. Written
from the generators' definitions alone (64-bit and 32-bit linear congruential generators, the
tiling sine flow field) so that the C++ code is checked against a second implementation.

    python3 tools/v2_golden_values.py
"""
import hashlib
import math
import struct

M64 = 2**64
NOISE_MUL = 6364136223846793005
NOISE_INC = 1442695040888963407


def noise(seed, count):
    state = (seed * NOISE_MUL + NOISE_INC) % M64
    out = []
    for _ in range(count):
        state = (state * NOISE_MUL + NOISE_INC) % M64
        out.append((state, ((state >> 33) & 0xFFFFFF) / 16777215.0))
    return out


def noise_ints(seed, n, count):
    return [min(n - 1, int(value * n)) for _, value in noise(seed, count)]


def flow_field(n, seed):
    x = seed
    phases = []
    for _ in range(3):
        x = (x * 1664525 + 1013904223) % 2**32
        f = (x >> 8) / 2**24
        phases.append((f + f) * math.pi)
    p1, p2, p3 = phases
    out = bytearray()
    for i in range(n):
        v = (i * 2 * math.pi) / n
        for j in range(n):
            u = (j * 2 * math.pi) / n
            fx = 0.6 * math.sin(p1 + (2 * v + u)) + 0.3 * math.cos(p2 + (3 * u - v))
            fy = 0.3 * math.sin(p1 + (3 * v + u)) + 0.6 * math.cos(p3 + (2 * u - v))
            out += struct.pack("<ff", fx, fy)
    return bytes(out)


def floats(data, index):
    return struct.unpack_from("<ff", data, index * 8)


def main():
    for seed in (0, 1, 42, 2**64 - 1):
        print(f"noise seed {seed}:")
        for state, value in noise(seed, 4):
            print(f"  state {state}  next {value!r}")
        print(f"  nextInt(10) x8: {noise_ints(seed, 10, 8)}")
    for n, seed in ((8, 0), (8, 1), (16, 123456789)):
        data = flow_field(n, seed)
        print(f"flow n={n} seed={seed}: {len(data)} bytes sha256 {hashlib.sha256(data).hexdigest()}")
        for index in (0, 1, n, n * n - 1):
            x, y = floats(data, index)
            print(f"  sample {index}: {x!r} {y!r}")
    data = flow_field(512, 1)
    print(f"flow n=512 seed=1: {len(data)} bytes sha256 {hashlib.sha256(data).hexdigest()}")


# ---- Rain on glass: SplitMix64 streams, slot hashes and gust phases ------------------------
# Written from the generator's definition alone; tests/core/simulations/v2_rain_glass_test.cpp
# compares V2RainGlass::hash, V2RainGlass::Noise and the gust phases with these values.

SPLITMIX_GAMMA = 0x9E3779B97F4A7C15


def rain_mix(z):
    z %= M64
    z ^= z >> 30
    z = (z * 0xBF58476D1CE4E5B9) % M64
    z ^= z >> 27
    z = (z * 0x94D049BB133111EB) % M64
    z ^= z >> 31
    return z


def rain_hash(seed, salt, slot, cycle):
    return rain_mix(seed + rain_mix(cycle ^ ((slot << 28) % M64) ^ ((salt << 56) % M64)))


def rain_stream(state, count):
    out = []
    for _ in range(count):
        state = (state + SPLITMIX_GAMMA) % M64
        out.append((rain_mix(state) >> 11) * 2.0**-53)
    return out


def rain_main():
    for seed, salt, slot, cycle in ((1, 1, 0, 0), (1, 4, 3, 17), (42, 2, 2399, 5), (2**32 - 1, 3, 63, 0)):
        state = rain_hash(seed, salt, slot, cycle)
        print(f"rain hash seed {seed} salt {salt} slot {slot} cycle {cycle}: {state}")
        print(f"  draws {[repr(u) for u in rain_stream(state, 3)]}")
    for seed in (0, 1, 42):
        a, b = rain_stream(rain_mix(seed), 2)
        print(f"rain gust phases seed {seed}: {2 * math.pi * a!r} {2 * math.pi * b!r}")


if __name__ == "__main__":
    main()
    rain_main()
