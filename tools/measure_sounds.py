"""Figures for the game's sounds: what the engine loops are made of, how they loop, and how loud the
mix can get. Prints them for the files in Data/ and, with --drive, for a drive through the real game
recorded by OpenAL Soft's file output with its limiter off (the drive of tests/e2e/test_sound_mix.py).
Run it through tools/measure-sounds.sh; it needs numpy, and for --drive a built game and Xvfb.

Figures of the engine, all from the two engine loops played together:
  firing rate   the rate of the harmonic comb: the harmonics that stand highest above the valleys
                between them; a four-cylinder fires twice per turn, so rpm = 30 x the rate
  power split   share of the power below 150 Hz and between 150 Hz and 2 kHz
  harmonic excess  how far a firing harmonic (the 2nd to the last below 4 kHz; power within an eighth
                of the firing rate) stands above the mean level of its two neighbours, in dB, at most;
                a lone whistle shows here
  half-order    power halfway between the firing harmonics (where strong and weak firings taking
                turns put their lines; within an eighth of the firing rate) against the power on the
                harmonics, below 2 kHz, in dB; the noise between the lines counts too
  repetition    the correlation of neighbouring firings, the largest correlation at any lag from five
                firings to half the loop (a loop built of one short pattern repeated shows it), and
                the share of power on the harmonics of one engine cycle (four firings)
  seam jump     the step from the last sample of a loop to its first, against the loop's own steps
  headroom      the worst case the game can play: both engine loops in step, the gear change at
                volume 300 (x1.4997) and the tyre loop at the loudest full-lock volume, 157 (-10.53 dB),
                their peaks summed, in dBFS"""
import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

GEAR_CHANGE_GAIN = 10 ** (352 / 2000)  # volume 300
LOUDEST_TYRE_GAIN = 10 ** (-1053 / 2000)  # volume 157: the passenger car at full lock


def read_wave_file(path):
    """A 16-bit file as mono floats in -1..1, and its rate."""
    with wave.open(path) as f:
        samples = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2").astype(float) / 32768.0
        return samples.reshape(-1, f.getnchannels()).mean(axis=1), f.getframerate()


def db(ratio):
    return 10.0 * math.log10(max(ratio, 1e-30))


def dbfs(peak):
    return 20.0 * math.log10(max(peak, 1e-30))


class Spectrum:
    """Power over frequency: of one whole loop (its lines fall exactly on bins), or averaged over
    Hann-windowed pieces of a stretch of a recording."""

    def __init__(self, signal, rate, loop=True, piece=None):
        if loop:
            self.power = np.abs(np.fft.rfft(signal)) ** 2
            self.hz = np.fft.rfftfreq(len(signal), 1.0 / rate)
        else:
            piece = piece or min(len(signal), 1 << int(math.log2(len(signal))))
            window = np.hanning(piece)
            pieces = [signal[i:i + piece] * window for i in range(0, len(signal) - piece + 1, piece // 4)]
            self.power = np.mean([np.abs(np.fft.rfft(p, 2 * piece)) ** 2 for p in pieces], axis=0)
            self.hz = np.fft.rfftfreq(2 * piece, 1.0 / rate)
        self.step = self.hz[1]
        self.running = np.concatenate(([0.0], np.cumsum(self.power)))

    def band(self, low, high):
        """Power from low to high (Hz), both as bins."""
        first = np.clip(np.ceil(np.asarray(low) / self.step).astype(int), 0, len(self.power))
        last = np.clip(np.floor(np.asarray(high) / self.step).astype(int) + 1, 0, len(self.power))
        return self.running[np.maximum(last, first)] - self.running[first]

    def share(self, low, high):
        total = self.band(self.step * 0.5, self.hz[-1])
        return float(self.band(max(low, self.step * 0.5), high) / total)

    def firing_hz(self, low=20.0, high=200.0, top=2000.0):
        """The spacing of the comb whose teeth stand highest above the gaps between them (mean power
        within an eighth of the spacing of each tooth, against the mean power of the rest). A comb at
        half the rate puts half its teeth in the gaps; one at twice the rate has lines in its gaps."""
        def score(f):
            k = np.arange(1, max(4, int(top // f)) + 1)
            teeth = self.band(k * f - f / 8, k * f + f / 8) / (f / 4)
            gaps = self.band(k * f + f / 8, (k + 1) * f - f / 8) / (3 * f / 4)
            return float(np.mean(np.log10(teeth / gaps)))

        candidates = np.arange(low, high, 0.05)
        best = candidates[int(np.argmax([score(f) for f in candidates]))]
        # Refine on the teeth themselves: where the power of each sits, weighted by its power; the
        # high harmonics pin the rate down finely.
        k = np.arange(1, int(top // best) + 1)
        centres, weights = [], []
        for tooth in k * best:
            bins = np.arange(int((tooth - best / 4) / self.step), int((tooth + best / 4) / self.step) + 1)
            weights.append(np.sum(self.power[bins]))
            centres.append(np.sum(self.power[bins] * self.hz[bins]) / weights[-1])
        weights = np.array(weights)
        return float(np.sum(weights * np.array(centres)) / np.sum(weights * k))

    def harmonic_excess(self, f, top=4000.0):
        """The largest excess of a harmonic over the mean of its neighbours (dB), and its number."""
        k = np.arange(1, int(top // f) + 2)
        lines = [db(line) for line in self.band(k * f - f / 8, k * f + f / 8)]
        excess = [lines[i] - 0.5 * (lines[i - 1] + lines[i + 1]) for i in range(1, len(k) - 1)]
        worst = int(np.argmax(excess))
        return excess[worst], int(k[worst + 1])

    def half_order(self, f, top=2000.0):
        k = np.arange(1, int(top // f) + 1)
        harmonics = np.sum(self.band(k * f - f / 8, k * f + f / 8))
        halves = np.sum(self.band((k - 0.5) * f - f / 8, (k - 0.5) * f + f / 8))
        return db(halves / harmonics)


def circular_correlation(loop):
    spectrum = np.fft.rfft(loop - np.mean(loop))
    correlation = np.fft.irfft(np.abs(spectrum) ** 2, len(loop))
    return correlation / correlation[0]


def repetition(loop, rate, firing_hz):
    """Correlation of neighbouring firings, the largest correlation from five firings to half the
    loop and where, and the share of power on the harmonics of one four-firing cycle."""
    correlation = circular_correlation(loop)
    period = rate / firing_hz
    near = np.arange(int(period * 0.93), int(period * 1.07) + 1)
    neighbours = float(np.max(correlation[near]))
    far = np.arange(int(5.5 * period), len(loop) // 2)
    lag = int(far[np.argmax(correlation[far])])
    power = np.abs(np.fft.rfft(loop - np.mean(loop))) ** 2
    cycle_bins = len(loop) / rate * firing_hz / 4.0  # cycles of four firings in the loop
    bins = np.arange(len(power))
    on_cycle = np.abs(bins / cycle_bins - np.round(bins / cycle_bins)) * cycle_bins < 0.5
    return neighbours, float(correlation[lag]), lag / rate, float(np.sum(power[on_cycle]) / np.sum(power))


def seam(loop):
    steps = np.diff(loop)
    jump = abs(loop[0] - loop[-1])
    return jump, jump / np.sqrt(np.mean(steps ** 2)), jump / np.max(np.abs(steps))


def engine_figures(name, engine, rate, loop=True):
    spectrum = Spectrum(engine, rate, loop=loop)
    f = spectrum.firing_hz()
    excess, worst = spectrum.harmonic_excess(f)
    print(f"  {name}: firing {f:.2f} Hz ({30 * f:.0f} rpm at rest, {30 * f * 75099 / 44100:.0f} rpm at top speed);"
          f" power below 150 Hz {100 * spectrum.share(0, 150):.0f} %, 150 Hz-2 kHz {100 * spectrum.share(150, 2000):.0f} %,"
          f" above 2 kHz {100 * spectrum.share(2000, rate / 2):.0f} %")
    print(f"    largest harmonic excess {excess:+.1f} dB (harmonic {worst}, {worst * f:.0f} Hz);"
          f" half-order {spectrum.half_order(f):+.1f} dB")
    return f


def read_sounds(data):
    """The four files by name, and their rate."""
    sounds = {name: read_wave_file(os.path.join(data, name))[0]
              for name in ("Energy.wav", "Energy2.wav", "tiresound.wav", "gear.wav")}
    return sounds, read_wave_file(os.path.join(data, "gear.wav"))[1]


def engines_in_step(sounds):
    """Both engine loops as the game plays them, together from the start, until they line up again."""
    a, b = sounds["Energy.wav"], sounds["Energy2.wav"]
    length = math.lcm(len(a), len(b))
    return np.tile(a, length // len(a)) + np.tile(b, length // len(b))


def worst_case(sounds):
    """The peaks of the engines in step, the gear change at volume 300 and the tyres at volume 157."""
    return (float(np.max(np.abs(engines_in_step(sounds)))), float(np.max(np.abs(sounds["gear.wav"]))) * GEAR_CHANGE_GAIN,
            float(np.max(np.abs(sounds["tiresound.wav"]))) * LOUDEST_TYRE_GAIN)


def measure_files(data):
    print(f"Files in {data}:")
    sounds, rate = read_sounds(data)
    for name in ("Energy.wav", "Energy2.wav", "tiresound.wav"):
        samples = sounds[name]
        jump, to_rms, to_largest = seam(samples)
        print(f"  {name}: {len(samples) / rate:.3f} s, peak {dbfs(np.max(np.abs(samples))):.2f} dBFS, "
              f"rms {dbfs(np.sqrt(np.mean(samples ** 2))):.2f} dBFS; seam jump {jump:.4f} "
              f"({to_rms:.2f} x the rms step, {to_largest:.2f} x the largest step)")
    clunk = sounds["gear.wav"]
    active = np.abs(clunk) > np.max(np.abs(clunk)) * 1e-3
    print(f"  gear.wav: {len(clunk) / rate:.3f} s ({np.flatnonzero(active)[-1] / rate:.3f} s above -60 dB of its peak), "
          f"peak {dbfs(np.max(np.abs(clunk))):.2f} dBFS; first and last samples {clunk[0]:.4f}, {clunk[-1]:.4f}")

    a, b = sounds["Energy.wav"], sounds["Energy2.wav"]
    both = engines_in_step(sounds)
    print("Engine (both loops in step):")
    for name, part in (("Energy.wav", a), ("Energy2.wav", b)):
        engine_figures(name, part, rate)
    f = engine_figures("together", both, rate)
    for name, part in (("Energy.wav", a), ("Energy2.wav", b)):
        neighbours, far, lag, on_cycle = repetition(part, rate, f)
        print(f"  {name} repetition: neighbouring firings correlate {neighbours:.2f}; largest correlation beyond "
              f"five firings {far:.2f} (at {lag:.3f} s); {100 * on_cycle:.0f} % of the power on the harmonics "
              f"of the four-firing cycle ({f / 4:.2f} Hz)")

    engine_peak, clunk_peak, tyre_peak = worst_case(sounds)
    engine_rms = np.sqrt(np.mean(both ** 2))
    tyre_rms = np.sqrt(np.mean(sounds["tiresound.wav"] ** 2)) * LOUDEST_TYRE_GAIN
    clunk_rms = np.sqrt(np.mean(clunk[active] ** 2)) * GEAR_CHANGE_GAIN
    print(f"Headroom: engines {dbfs(engine_peak):.2f} dBFS + gear change {dbfs(clunk_peak):.2f} dBFS + tyres at full "
          f"lock {dbfs(tyre_peak):.2f} dBFS = worst case {dbfs(engine_peak + clunk_peak + tyre_peak):+.2f} dBFS")
    print(f"  loudness (rms): engines {dbfs(engine_rms):.2f} dBFS, gear change {dbfs(clunk_rms):.2f} dBFS "
          f"(while it sounds), tyres at full lock {dbfs(tyre_rms):.2f} dBFS")


def measure_drive(keep, spectrogram):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
    import test_sound_mix as mix_test  # the drive and the clunk finder of the end-to-end test

    clunk, rate = read_wave_file(os.path.join(mix_test.DATA, "gear.wav"))
    with tempfile.TemporaryDirectory() as folder:
        drive = mix_test.Drive(folder, clunk, rate)
        # Written afresh: the game's own file has its sizes filled in only if it ends in time.
        recording = keep or os.path.join(folder, "drive.wav")
        write_float_wave(recording, drive.mix, rate)
        if spectrogram:
            drive_spectrogram(recording, drive.marks, rate, spectrogram)
    mix, marks = drive.mix, drive.marks
    print(f"Recorded drive ({len(mix) / rate:.1f} s; the game ended with status {drive.status}, "
          f"stderr {drive.stderr!r}):")
    clunks = mix_test.find_clunks(mix, clunk, rate)
    first = marks["rest"] + int(np.argmax(mix[marks["rest"]:] != 0.0))
    engine_figures("at rest", mix[first:marks["minimise"]], rate, loop=False)
    top = mix[marks["steer"] - 2 * rate:marks["steer"]]
    f = Spectrum(top, rate, loop=False).firing_hz(low=40.0, high=250.0)
    print(f"  near top speed: firing {f:.2f} Hz ({30 * f:.0f} rpm)")
    peak = np.max(np.abs(mix))
    print(f"  peak of the whole drive {dbfs(peak):+.2f} dBFS (at {np.argmax(np.abs(mix)) / rate:.2f} s); "
          f"{len(clunks)} gear changes found")
    for start, amplitude in clunks:
        around = mix[max(0, start - rate // 10):start + len(clunk)]
        print(f"    gear change at {start / rate:7.3f} s (x{amplitude:.3f}): peak {dbfs(np.max(np.abs(around))):+.2f} dBFS")
    for (name, stretch) in (("at rest", ("rest", "minimise")), ("full throttle through the gears", ("throttle", "steer")),
                            ("top speed, full lock", ("steer", "straight")), ("coasting down", ("coast", "end"))):
        part = mix[marks[stretch[0]]:marks[stretch[1]]]
        print(f"  {name}: rms {dbfs(np.sqrt(np.mean(part ** 2))):.2f} dBFS, peak {dbfs(np.max(np.abs(part))):+.2f} dBFS")


def write_float_wave(path, samples, rate):
    data = np.asarray(samples, dtype="<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 4 + 26 + 12 + 8 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHHH", 18, 3, 1, rate, 4 * rate, 4, 32, 0)
    header += b"fact" + struct.pack("<II", 4, len(samples))
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def drive_spectrogram(recording, marks, rate, picture):
    """The drive from the throttle to the end, below 3 kHz, where the engine's comb is."""
    start = marks["throttle"] / rate - 0.5
    subprocess.run(["sox", recording, "-n", "trim", f"{start:.3f}", "rate", "8k", "spectrogram", "-x", "1200",
                    "-y", "385", "-z", "80", "-q", "24", "-t", "Velmora drive: throttle through five gears, full lock, coasting down",
                    "-o", picture], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Data"))
    parser.add_argument("--drive", action="store_true", help="record a drive through the real game and measure it")
    parser.add_argument("--keep", metavar="WAV", help="with --drive: keep the recording here")
    parser.add_argument("--spectrogram", metavar="PNG", help="with --drive: draw the drive's spectrogram here (sox)")
    args = parser.parse_args()
    measure_files(os.path.normpath(args.data))
    if args.drive:
        measure_drive(args.keep, args.spectrogram)


if __name__ == "__main__":
    main()
