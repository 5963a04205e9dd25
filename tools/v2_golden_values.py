#!/usr/bin/env python3
"""Independent reference values for the engine's seeded sources.

Prints the numbers that tests/core/layertree/sources/ compares SceneNoise and V2Flow with. Written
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


# ---- Particles and falling leaves --------------------------------------------------------------
# Compared by tests/core/simulations/v2_particles_test.cpp and v2_leaf_model_test.cpp: the
# per-particle SceneNoise streams of version-2 snow (seed × 131 + index × 37) and embers
# (seed × 151 + index × 41), wrapping in unsigned 64-bit, and the SplitMix64 hash streams of the
# falling-leaf model.

def hash_stream(seed, key, count):
    state = rain_mix((seed + rain_mix(key)) % M64)
    return [(rain_mix((state + k * SPLITMIX_GAMMA) % M64) >> 11) * 2.0**-53 for k in range(1, count + 1)]


def leaf_phase_key(index):
    return ((index << 28) ^ 0x4D00000000000000) % M64


def leaf_life_key(index, k):
    return (k ^ (index << 28) ^ 0x4C00000000000000) % M64


def random_sequence(seed, count):
    state = seed % 2**32
    out = []
    for _ in range(count):
        state = (state * 1664525 + 1013904223) % 2**32
        out.append((state >> 8) / 2**24)
    return out


def fract(x):
    return x - math.floor(x)


def smooth(x):
    x = min(max(x, 0.0), 1.0)
    return x * x * (3 - 2 * x)


# Region (x, y, width, height) in points, density d, loop L; the entries of the pose goldens.
REGION = (10.0, 20.0, 300.0, 200.0)


def snow_pose(seed, count, size_dp, alpha, drift_fraction, cycles, d, loop, index, time):
    r = random_sequence(seed, 5 * count)[5 * index:5 * index + 5]
    u = [v for _, v in noise((seed * 131 + index * 37) % M64, 4)]
    k1 = 1 if math.floor(2 * u[0]) < 1 else 2
    k2 = math.floor(3 * u[1]) + 3 if math.floor(3 * u[1]) < 2 else 5
    x0, y0, w, h = REGION
    tau = time / loop * cycles
    p = fract(tau + r[0])
    rho = d * size_dp * 0.8 * (0.5 + 0.75 * r[1])
    sway = d * (3 + 5 * r[1])
    drift = drift_fraction * w
    wf = max(0.0, w - 2 * (sway + rho) - abs(drift))
    hf = max(0.0, h - 2 * rho)
    span = (0.6 + 0.4 * r[1]) * hf
    x = (x0 + rho + sway + max(0.0, -drift) + wf * r[3] + drift * p +
         sway * (0.65 * math.sin(2 * math.pi * u[2] + 2 * math.pi * k1 * tau) +
                 0.35 * math.sin(2 * math.pi * u[3] + 2 * math.pi * k2 * tau)))
    y = y0 + rho + (hf - span) * r[4] + span * p
    a = alpha * (0.55 + 0.45 * r[1]) * smooth(p / 0.12) * smooth((1 - p) / 0.18)
    return x, y, a


def ember_pose(seed, count, size_dp, alpha, drift_fraction, cycles, d, loop, index, time):
    r = random_sequence(seed, 5 * count)[5 * index:5 * index + 5]
    e = [v for _, v in noise((seed * 151 + index * 41) % M64, 7)]
    x0, y0, w, h = REGION
    g = loop / cycles
    a = time / g
    p = fract(a + r[0])
    life = 0.5 + 0.4 * r[2]
    u = min(p / life, 1.0)
    s = size_dp * d * (0.5 + 0.75 * r[1])
    j = 3 * s
    rise = (0.6 + 0.4 * r[4]) * max(0.0, h - 2 * j)
    y = y0 + h - j - u * rise
    fit = min(max(0.0, w / 2 - j) / ((abs(drift_fraction) + 0.46) * w), 1.0) * w
    ka = 1 if math.floor(2 * e[1]) < 1 else 2
    x = x0 + w / 2 + fit * (0.5 * (r[3] - 0.5) + u * (drift_fraction + 0.3 * (e[0] - 0.5)) +
                           0.06 * (0.3 + 0.7 * u) * math.sin(2 * math.pi * ka * a + 2 * math.pi * e[2]))
    al = 0.0
    if p < life:
        rnd = lambda v: math.floor(v + 0.5)
        m1 = max(1, rnd(g * (3.1 + 1.2 * e[5])))
        m2 = max(1, rnd(g * (5.3 + 1.6 * e[6])))
        flicker = 0.8 + 0.2 * (0.6 * math.sin(2 * math.pi * e[3] + 2 * math.pi * m1 * a) +
                               0.4 * math.sin(2 * math.pi * e[4] + 2 * math.pi * m2 * a))
        al = alpha * flicker * smooth(u / 0.06) * (1 - smooth((u - 0.45) / 0.55))
    return x, y, al, 1 - 0.35 * u


def particle_main():
    for seed, index in ((7, 3), (4294967295, 511)):
        snow = [v for _, v in noise((seed * 131 + index * 37) % M64, 4)]
        ember = [v for _, v in noise((seed * 151 + index * 41) % M64, 7)]
        print(f"snow seed {seed} index {index}: {[repr(v) for v in snow]}")
        print(f"ember seed {seed} index {index}: {[repr(v) for v in ember]}")
    for seed, index in ((42, 2), (4294967295, 63)):
        print(f"leaf phase seed {seed} leaf {index}: h1 {hash_stream(seed, leaf_phase_key(index), 1)[0]!r}")
    for seed, index, k in ((42, 1, 3), (9, 0, 0)):
        values = hash_stream(seed, leaf_life_key(index, k), 21)
        print(f"leaf life seed {seed} leaf {index} life {k}: h1..h4 {[repr(v) for v in values[:4]]} h21 {values[20]!r}")
    for index, time in ((3, 4.3), (1, 0.7)):
        print(f"snow pose (seed 7, count 4, sizeDp 3, alpha 0.8, drift -0.25, cycles 2, d 1.5, L 12) "
              f"index {index} t {time}: {[repr(v) for v in snow_pose(7, 4, 3, 0.8, -0.25, 2, 1.5, 12, index, time)]}")
        print(f"ember pose (seed 7, count 4, sizeDp 3, alpha 0.8, drift 0.1, cycles 2, d 1.5, L 12) "
              f"index {index} t {time}: {[repr(v) for v in ember_pose(7, 4, 3, 0.8, 0.1, 2, 1.5, 12, index, time)]}")


# ---- reference renderer air ------------------------------------------------------------------------
# Compared by tests/core/reference/air/: the five samples of an atmosphere particle (the 32-bit
# sample array of its entry) and the times at which that particle is halfway through its pass.

def air_main():
    for seed in (7, 11):
        s = random_sequence(seed, 5)
        print(f"atmosphere seed {seed} particle 0: s0..s4 {[repr(v) for v in s]}")
        print(f"  p = 0.5 at t = {12 * fract(0.5 - s[0])!r} (L 12, one cycle); p = 0 at t = {12 * fract(-s[0])!r}")


if __name__ == "__main__":
    main()
    rain_main()
    particle_main()
    air_main()
