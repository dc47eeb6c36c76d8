#!/usr/bin/python3
"""Reference values for the fluid tests, computed apart from the engine with numpy.

fft IN OUT
    IN: float32 complex grids (real, imaginary interleaved), N x N each, one after the other.
    OUT: numpy's forward 2D transform of each, the same layout.
phillips N L V W0 W1 ROWS... OUT
    The Phillips table of the engine's wind-wave spectrum for those rows, from the Windows C runtime's
    15-bit generator seeded 1, in float32: per row N cells of (h0 real, h0 imaginary, omega); then one
    float holding the generator's next value after all N x N cells took their four draws.
field N L T AMP H0 OMEGA OUT
    The displacement field (x offset, height, z offset, 0) per cell, row after row, of the spectrum
    h(k, t) = h0(k) e^(i omega t) + conj(h0(-k)) e^(-i omega t) times AMP, summed directly over the wave
    vectors k = ((column, row) - N / 2) x 2 pi / L, with the choppy offsets -i k / |k| h.
"""

import sys

import numpy as np


def fft(args):
    source, target = args
    grids = np.fromfile(source, dtype=np.float32).astype(np.float64)
    n = int(round((grids.size // 8) ** 0.5))
    signals = (grids[0::2] + 1j * grids[1::2]).reshape(-1, n, n)
    out = np.empty(signals.size * 2, dtype=np.float32)
    result = np.fft.fft2(signals, axes=(1, 2)).reshape(-1)
    out[0::2] = result.real
    out[1::2] = result.imag
    out.tofile(target)


class CrtRand:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF

    def unit(self):
        return np.float32(self.next()) / np.float32(32767)


def phillips(args):
    n, length, speed, w0, w1 = int(args[0]), np.float32(args[1]), np.float32(args[2]), np.float32(args[3]), np.float32(args[4])
    rows = [int(r) for r in args[5:-1]]
    target = args[-1]
    norm = np.float32(np.sqrt(np.float64(w0) ** 2 + np.float64(w1) ** 2))
    if norm > 0:
        w0, w1 = np.float32(w0 / norm), np.float32(w1 / norm)
    else:
        w0, w1 = np.float32(0), np.float32(0)
    two_pi = np.float32(2 * np.pi)
    f = np.float32
    wind = f(speed * speed / f(981))
    damp = f(wind * f(0.001))
    rand = CrtRand(1)
    out = []
    for i in range(n):
        if i not in rows:
            # Only the draws matter on rows not asked for.
            for _ in range(4 * n):
                rand.next()
            continue
        ki = f(f(i - n // 2) * two_pi / length)
        row = []
        for j in range(n):
            kj = f(f(j - n // 2) * two_pi / length)
            k2 = f(ki * ki + kj * kj)
            amplitude = f(0)
            if not (ki == 0 and kj == 0):
                along = f(ki * w0 + kj * w1)
                power = f(f(1e-6) * np.exp(f(-1) / f(k2 * wind * wind)) / f(k2 * k2 * k2) * f(along * along))
                if along < 0:
                    power = f(power * f(0.07))
                power = f(power * np.exp(f(-k2 * damp * damp)))
                amplitude = f(np.sqrt(power))
            g = []
            for _ in range(2):
                u1, u2 = rand.unit(), rand.unit()
                g.append(f(np.sqrt(f(-2) * np.log(max(u1, f(1e-6)))) * np.cos(two_pi * u2)))
            row.append((f(g[0] * amplitude * f(0.7071068)), f(g[1] * amplitude * f(0.7071068)), f(np.sqrt(f(981) * np.sqrt(k2)))))
        out.extend(v for cell in row for v in cell)
    out.append(f(rand.next()))
    np.array(out, dtype=np.float32).tofile(target)


def field(args):
    n, length, t, amp = int(args[0]), float(args[1]), float(args[2]), float(args[3])
    h0 = np.fromfile(args[4], dtype=np.float32).astype(np.float64).reshape(n, n, 2)
    omega = np.fromfile(args[5], dtype=np.float32).astype(np.float64).reshape(n, n)
    h0 = h0[:, :, 0] + 1j * h0[:, :, 1]
    mirror = np.roll(np.flip(h0, (0, 1)), 1, (0, 1))  # h0 at (-k) mod N
    h = (h0 * np.exp(1j * omega * t) + np.conj(mirror) * np.exp(-1j * omega * t)) * amp
    k = (np.arange(n) - n // 2) * 2 * np.pi / length
    kz, kx = np.meshgrid(k, k, indexing="ij")
    klen = np.hypot(kx, kz)
    safe = np.where(klen > 0, klen, 1)
    dx = np.where(klen > 0, -1j * kx / safe, 0) * h
    dz = np.where(klen > 0, -1j * kz / safe, 0) * h
    # The sum over k of F(k) e^(i k.x) at grid point (row z, column x): the wave numbers from -N/2 are
    # moved to the transform's order first.
    def spatial(spectrum):
        return (np.fft.ifft2(np.fft.ifftshift(spectrum)) * n * n).real

    out = np.zeros((n, n, 4), dtype=np.float32)
    out[:, :, 0] = spatial(dx)
    out[:, :, 1] = spatial(h)
    out[:, :, 2] = spatial(dz)
    out.tofile(args[6])


if __name__ == "__main__":
    {"fft": fft, "phillips": phillips, "field": field}[sys.argv[1]](sys.argv[2:])
