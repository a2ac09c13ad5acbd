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
                their peaks summed, in dBFS; and the same with three gear changes overlapping as closely
                as the game plays them (the sound has three playback buffers, and gear changes come at
                least 0.1 s apart): their peak tried on a 5 ms grid of starts, and a bound no alignment
                can pass (each play's peak over the ages it can have)

How the engine sounds as a texture (the same figures for a recording given with --reference):
  envelope depth  standard deviation over mean of the 1 ms rms (one value every sample): how far the
                level swings between a firing and the gap after it
  valleys       the 10th percentile of that 1 ms rms against its median, in dB: how quiet the gaps are
  crest         peak over rms, in dB
  shimmer       the local shimmer of voice analysis applied to firings: one peak of the amplitude
                envelope per firing period (the largest within half a period of where the next firing
                is due), and the mean difference between neighbouring peaks (0.75-1.25 periods apart)
                against their mean
  centroid      the power-weighted mean frequency
  harmonic-to-noise  the power within an eighth of the firing rate of each harmonic up to 4 kHz
                against the rest of the power between half the firing rate and 4 kHz, in dB

The gear change: its length while its 10 ms rms is within 20 dB of its loudest; its share of power
above 150 Hz; and, in a drive, its level against the engine between 150 Hz and 2 kHz while it sounds
(the engine measured in the mix with the gear changes taken out).

The tyre squeal: spectral flatness (geometric over arithmetic mean of the power, 50 Hz to 16 kHz);
its share of power above 4 kHz; its strongest partial; the rate of the strongest swell of its 20 ms
rms between 0.5 and 30 Hz, and the depth of that rms (standard deviation over mean)."""
import argparse
import itertools
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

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

    def excesses(self, f, low=100.0, high=250.0):
        """The excess of each harmonic from low to high (Hz) over the mean of its neighbours (dB),
        by harmonic number: where an exhaust note shows."""
        k = np.arange(max(2, int(np.ceil(low / f))), int(high // f) + 1)
        line = lambda n: db(self.band(n * f - f / 8, n * f + f / 8))
        return {int(n): line(n) - 0.5 * (line(n - 1) + line(n + 1)) for n in k}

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


def sliding_rms(signal, length, loop=True):
    """The rms of the `length` samples up to each sample; for a loop, round the seam, so there is
    one value for every sample, else one for every whole window."""
    x = np.concatenate((signal[-length:], signal)) if loop else signal
    running = np.concatenate(([0.0], np.cumsum(x ** 2)))
    rms = np.sqrt(np.maximum(running[length:] - running[:-length], 0.0) / length)
    return rms[1:] if loop else rms


def band_power(segment, rate, low, high):
    power = np.abs(np.fft.rfft(segment)) ** 2
    hz = np.fft.rfftfreq(len(segment), 1.0 / rate)
    return float(np.sum(power[(hz >= low) & (hz <= high)]))


def amplitude_envelope(signal, loop=True):
    """The magnitude of the analytic signal (the signal with its quarter-period-shifted copy as the
    imaginary part): how loud it is at each sample, whatever the phase of what sounds. For a loop,
    round the seam."""
    n = len(signal) if loop else 1 << int(math.ceil(math.log2(2 * len(signal))))
    spectrum = np.fft.fft(signal, n)
    weights = np.zeros(n)
    weights[0] = 1.0
    weights[1:(n + 1) // 2] = 2.0
    if n % 2 == 0:
        weights[n // 2] = 1.0
    return np.abs(np.fft.ifft(spectrum * weights))[:len(signal)]


def firing_peaks(envelope, rate, f):
    """One peak of the amplitude envelope per firing: the largest within half a period of one period
    after the last peak, the first the largest in the first period. Its positions and heights."""
    period = rate / f
    places = [int(np.argmax(envelope[:int(period)]))]
    while places[-1] + 1.5 * period <= len(envelope):
        first = int(round(places[-1] + 0.5 * period))
        places.append(first + int(np.argmax(envelope[first:int(round(places[-1] + 1.5 * period))])))
    places = np.array(places)
    return places, envelope[places]


def shimmer(signal, rate, f, loop=True):
    """The local shimmer of voice analysis applied to firings: the mean change of the envelope's
    peak from one firing to the next against the mean peak, over neighbouring peaks 0.75-1.25 of a
    period apart (a peak that a noisy moment pulled aside is not compared)."""
    places, peaks = firing_peaks(amplitude_envelope(signal, loop), rate, f)
    apart = np.diff(places) / (rate / f)
    neighbours = (apart >= 0.75) & (apart <= 1.25)
    return float(np.mean(np.abs(np.diff(peaks))[neighbours]) / np.mean(peaks))


def engine_texture(signal, rate, loop=True, firing=None):
    """Envelope depth, valleys (dB), crest (dB), shimmer, centroid (Hz) and harmonic-to-noise (dB)
    of an engine, with the firing rate (Hz), the largest harmonic excess (dB) and the half-order
    (dB). A loop is measured round its seam; a recording as it stands."""
    spectrum = Spectrum(signal, rate, loop=loop)
    f = firing or spectrum.firing_hz(high=300.0)
    envelope = sliding_rms(signal, rate // 1000, loop)
    k = np.arange(1, int((4000.0 - f / 8) // f) + 1)
    harmonics = float(np.sum(spectrum.band(k * f - f / 8, k * f + f / 8)))
    rest = float(spectrum.band(f / 2, 4000.0)) - harmonics
    return {
        "firing": f,
        "depth": float(np.std(envelope) / np.mean(envelope)),
        "valleys": db(np.percentile(envelope, 10) / np.median(envelope)) * 2.0,
        "crest": dbfs(np.max(np.abs(signal)) / np.sqrt(np.mean(signal ** 2))),
        "excess": spectrum.harmonic_excess(f)[0],
        "half-order": spectrum.half_order(f),
        "shimmer": shimmer(signal, rate, f, loop),
        "centroid": float(np.sum(spectrum.power * spectrum.hz) / np.sum(spectrum.power)),
        "harmonic-to-noise": db(harmonics / max(rest, 1e-30)),
    }


def gear_texture(clunk, rate):
    """The gear change's length within 20 dB of its loudest 10 ms (s), and its share of power above
    150 Hz."""
    envelope = sliding_rms(clunk, rate // 100, loop=False)
    above = np.flatnonzero(envelope >= 0.1 * np.max(envelope))
    return {"length": (above[-1] - above[0]) / rate, "above 150 Hz": Spectrum(clunk, rate).share(150.0, rate / 2)}


def loud_span(clunk, rate):
    """The samples of the gear change within 20 dB of its loudest 10 ms."""
    length = rate // 100
    envelope = sliding_rms(clunk, length, loop=False)
    above = np.flatnonzero(envelope >= 0.1 * np.max(envelope))
    return int(above[0]), int(above[-1]) + length


def gear_against_engine(mix, clunks, clunk, rate):
    """For each gear change found in a recorded mix (start, amplitude), its level against the rest
    of the mix between 150 Hz and 2 kHz while it is within 20 dB of its loudest, in dB. The rest is
    the mix with every gear change found taken out."""
    rest = mix.copy()
    for start, amplitude in clunks:
        end = min(len(mix), start + len(clunk))
        rest[start:end] -= amplitude * clunk[:end - start]
    first, last = loud_span(clunk, rate)
    levels = []
    for start, amplitude in clunks:
        a, b = start + first, min(len(mix), start + last)
        levels.append(db(band_power(amplitude * clunk[first:first + b - a], rate, 150.0, 2000.0)
                         / band_power(rest[a:b], rate, 150.0, 2000.0)))
    return levels


def squeal_texture(signal, rate, loop=True):
    """Flatness, share above 4 kHz, strongest partial (Hz), swell rate (Hz) and depth of a tyre
    sound; a loop is measured over eight laps, so its swells join as they do in the game."""
    x = np.tile(signal, 8) if loop else signal
    spectrum = Spectrum(x, rate, loop=False, piece=4096)
    chosen = (spectrum.hz >= 50.0) & (spectrum.hz <= 16000.0)
    power = spectrum.power[chosen]
    step = rate // 200
    envelope = sliding_rms(x, rate // 50, loop=loop)[::step]
    wobble = envelope - np.mean(envelope)
    if not loop:
        wobble = wobble * np.hanning(len(wobble))
    swing = np.abs(np.fft.rfft(wobble, 8 * len(wobble))) ** 2
    hz = np.fft.rfftfreq(8 * len(wobble), step / rate)
    slow = (hz >= 0.5) & (hz <= 30.0)
    return {
        "flatness": float(np.exp(np.mean(np.log(power + 1e-30))) / np.mean(power)),
        "above 4 kHz": spectrum.share(4000.0, rate / 2),
        "partial": float(spectrum.hz[chosen][np.argmax(power)]),
        "swell": float(hz[slow][np.argmax(swing[slow])]),
        "swell depth": float(np.std(envelope) / np.mean(envelope)),
    }


def describe(figures):
    units = {"firing": " Hz", "valleys": " dB", "crest": " dB", "excess": " dB", "half-order": " dB",
             "centroid": " Hz", "harmonic-to-noise": " dB", "length": " s", "partial": " Hz", "swell": " Hz"}
    shares = ("shimmer", "above 150 Hz", "above 4 kHz")
    parts = []
    for name, value in figures.items():
        if name in shares:
            parts.append(f"{name} {100 * value:.1f} %")
        elif name in ("flatness",):
            parts.append(f"{name} {value:.4f}")
        elif name in ("depth", "swell depth"):
            parts.append(f"{name} {value:.2f}")
        elif units.get(name) == " dB":
            parts.append(f"{name} {value:+.1f} dB")
        else:
            parts.append(f"{name} {value:.3g}{units.get(name, '')}")
    return ", ".join(parts)


def engine_figures(name, engine, rate, loop=True):
    spectrum = Spectrum(engine, rate, loop=loop)
    f = spectrum.firing_hz()
    excess, worst = spectrum.harmonic_excess(f)
    print(f"  {name}: firing {f:.2f} Hz ({30 * f:.0f} rpm at rest, {30 * f * 75099 / 44100:.0f} rpm at top speed);"
          f" power below 150 Hz {100 * spectrum.share(0, 150):.0f} %, 150 Hz-2 kHz {100 * spectrum.share(150, 2000):.0f} %,"
          f" above 2 kHz {100 * spectrum.share(2000, rate / 2):.0f} %")
    note = ", ".join(f"{n} ({n * f:.0f} Hz) {e:+.1f} dB" for n, e in spectrum.excesses(f).items())
    print(f"    largest harmonic excess {excess:+.1f} dB (harmonic {worst}, {worst * f:.0f} Hz);"
          f" half-order {spectrum.half_order(f):+.1f} dB; harmonics from 100 to 250 Hz: {note}")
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


# The closest two gear changes come: changing down from top speed they come about 0.12 s apart at
# the closest in the recorded drive, and braking takes about eight frames (0.13 s at 60 frames a
# second) from one gear's threshold to the next; 0.1 s leaves a margin.
CLOSEST_GEAR_CHANGES = 0.1


def overlapping_peak(clunk, rate, plays=3, gap=CLOSEST_GEAR_CHANGES, step=0.005):
    """The largest peak of `plays` copies of the gear change, each starting at least `gap` seconds
    after the one before, tried in steps of `step` seconds while the first still sounds, and a
    bound that no alignment passes: the newest play's peak, plus the peak of the one before from
    `gap` seconds on, and so on."""
    gaps = np.arange(gap, len(clunk) / rate + step, step)
    largest = float(np.max(np.abs(clunk)))
    for starts in itertools.product(gaps, repeat=plays - 1):
        offsets = np.concatenate(([0], np.cumsum(np.round(np.array(starts) * rate).astype(int))))
        if offsets[-1] >= len(clunk) * (plays - 1):
            continue
        together = np.zeros(offsets[-1] + len(clunk))
        for offset in offsets:
            together[offset:offset + len(clunk)] += clunk
        largest = max(largest, float(np.max(np.abs(together))))
    bound = sum(float(np.max(np.abs(clunk[int(round(n * gap * rate)):]), initial=0.0)) for n in range(plays))
    return largest, bound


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

    print(f"  texture, both loops in step: {describe(engine_texture(both, rate, firing=f))}")
    print(f"Gear change: {describe(gear_texture(clunk, rate))}")
    print(f"Tyre squeal: {describe(squeal_texture(sounds['tiresound.wav'], rate))}")

    engine_peak, clunk_peak, tyre_peak = worst_case(sounds)
    three, bound = (GEAR_CHANGE_GAIN * peak for peak in overlapping_peak(clunk, rate))
    engine_rms = np.sqrt(np.mean(both ** 2))
    tyre_rms = np.sqrt(np.mean(sounds["tiresound.wav"] ** 2)) * LOUDEST_TYRE_GAIN
    clunk_rms = np.sqrt(np.mean(clunk[active] ** 2)) * GEAR_CHANGE_GAIN
    print(f"Headroom: engines {dbfs(engine_peak):.2f} dBFS + gear change {dbfs(clunk_peak):.2f} dBFS + tyres at full "
          f"lock {dbfs(tyre_peak):.2f} dBFS = worst case {dbfs(engine_peak + clunk_peak + tyre_peak):+.2f} dBFS")
    print(f"  with three gear changes 0.1 s or more apart: {dbfs(three):.2f} dBFS on a 5 ms grid, at most {dbfs(bound):.2f} "
          f"dBFS; worst case {dbfs(engine_peak + three + tyre_peak):+.2f} dBFS, at most {dbfs(engine_peak + bound + tyre_peak):+.2f} dBFS")
    print(f"  loudness (rms): engines {dbfs(engine_rms):.2f} dBFS, gear change {dbfs(clunk_rms):.2f} dBFS "
          f"(while it sounds), tyres at full lock {dbfs(tyre_rms):.2f} dBFS")


def measure_drive(keep, spectrogram):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
    import test_sound_mix as mix_test  # the drive and the clunk finder of the end-to-end test

    clunk, rate = read_wave_file(os.path.join(mix_test.DATA, "gear.wav"))
    with tempfile.TemporaryDirectory() as folder:
        # A home and a runtime folder of the drive's own: the game's one-copy lock lives there, so
        # a copy someone else is running neither stops this one nor is stopped by it.
        for name in ("home", "runtime"):
            os.mkdir(os.path.join(folder, name), 0o700)
        os.environ.update(HOME=os.path.join(folder, "home"), XDG_RUNTIME_DIR=os.path.join(folder, "runtime"))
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
    rest = mix[first:marks["minimise"]]
    print(f"  texture at rest: {describe(engine_texture(rest, rate, loop=False))}")
    print(f"  texture near top speed: {describe(engine_texture(top, rate, loop=False))}")
    against = gear_against_engine(mix, clunks, clunk, rate)
    if against:
        print(f"  gear changes against the engine between 150 Hz and 2 kHz while they sound: median "
              f"{np.median(against):+.1f} dB (from {min(against):+.1f} to {max(against):+.1f} dB)")
    # The tyres play well under the engine, so their figures come from the power they add at full
    # lock over the same speed straight.
    lock = Spectrum(mix[marks["steer"] + rate // 2:marks["straight"]], rate, loop=False, piece=4096)
    straight = Spectrum(mix[marks["steer"] - 2 * rate:marks["steer"]], rate, loop=False, piece=4096)
    added = np.maximum(lock.power - straight.power, 0.0)
    above = lock.hz >= 500.0
    rise = lock.power / np.maximum(straight.power, 1e-30)
    print(f"  full lock: the tyres add {db(np.sum(added) / np.sum(straight.power)):+.1f} dB to the engine's power; "
          f"of what they add, {100 * np.sum(added[lock.hz >= 4000.0]) / np.sum(added):.1f} % lies above 4 kHz, "
          f"and the mix rises most, by {db(np.max(rise[above])):+.1f} dB, at {lock.hz[above][np.argmax(rise[above])]:.0f} Hz")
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


def read_any(path):
    """Any sound file sox can read, as mono floats, and its rate."""
    with tempfile.TemporaryDirectory() as folder:
        converted = os.path.join(folder, "converted.wav")
        subprocess.run(["sox", path, "-b", "16", "-c", "1", "-e", "signed-integer", converted], check=True)
        return read_wave_file(converted)


def measure_references(references):
    """The texture figures of recordings, each given as KIND:PATH (engine, gear or skid), and the
    least, median and largest of each figure over each kind."""
    measures = {"engine": lambda x, rate: engine_texture(x, rate, loop=False), "gear": gear_texture,
                "skid": lambda x, rate: squeal_texture(x, rate, loop=False)}
    collected = {kind: [] for kind in measures}
    print("Recordings:")
    for reference in references:
        kind, path = reference.split(":", 1)
        samples, rate = read_any(path)
        figures = measures[kind](samples, rate)
        collected[kind].append(figures)
        print(f"  {kind} {os.path.basename(path)} ({len(samples) / rate:.2f} s at {rate} Hz): {describe(figures)}")
    for kind, all_figures in collected.items():
        if not all_figures:
            continue
        print(f"  {kind}, {len(all_figures)} recordings, least / median / largest:")
        for name in all_figures[0]:
            values = [figures[name] for figures in all_figures]
            print(f"    {name}: {describe({name: min(values)})} / {describe({name: float(np.median(values))})} / "
                  f"{describe({name: max(values)})}".replace(f" {name} ", " ").replace(f"/ {name} ", "/ "))


def write_png(path, rows):
    """An 8-bit grey PNG from a list of rows of bytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 0, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw_waveform(samples, rate, path, seconds=0.2, width=480, height=120):
    """The first `seconds` as a trace scaled to its own peak: one column per slice, dark from the
    slice's least to its largest sample, a faint line at zero."""
    x = samples[:int(seconds * rate)]
    x = x / max(np.max(np.abs(x)), 1e-12)
    rows = np.full((height, width), 255, dtype=np.uint8)
    rows[height // 2, :] = 200
    edges = np.linspace(0, len(x), width + 1).astype(int)
    for column, (a, b) in enumerate(zip(edges, edges[1:])):
        part = x[a:max(b, a + 1) + 1]
        top = int(round((1 - np.max(part)) * (height - 1) / 2))
        bottom = int(round((1 - np.min(part)) * (height - 1) / 2))
        rows[top:bottom + 1, column] = 0
    write_png(path, [row.tobytes() for row in rows])


def draw_pictures(sound, stem, data):
    """A spectrogram (sox; the first second, below 2 kHz) and a waveform (the first 0.2 s) of a
    sound file, or of "engines", both engine loops of `data` in step, as STEM-sonogram.png and
    STEM-waveform.png. Every sound gets the same settings, so two pictures compare directly."""
    with tempfile.TemporaryDirectory() as folder:
        if sound == "engines":
            sounds, rate = read_sounds(data)
            samples = engines_in_step(sounds)
            sound = os.path.join(folder, "engines.wav")
            write_float_wave(sound, samples, rate)
        else:
            samples, rate = read_any(sound)
        subprocess.run(["sox", sound, "-n", "remix", "-", "trim", "0", "1", "rate", "4k", "spectrogram", "-x", "480",
                        "-y", "257", "-z", "80", "-m", "-t", os.path.basename(stem), "-o", f"{stem}-sonogram.png"],
                       check=True)
    draw_waveform(samples, rate, f"{stem}-waveform.png")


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
    parser.add_argument("--reference", metavar="KIND:FILE", action="append", default=[],
                        help="also measure a recording: engine:FILE, gear:FILE or skid:FILE (read with sox)")
    parser.add_argument("--pictures", metavar="SOUND:STEM", action="append", default=[],
                        help="draw STEM-sonogram.png and STEM-waveform.png of a sound file, or of \"engines\" "
                        "(both engine loops in step), all with the same settings")
    args = parser.parse_args()
    for request in args.pictures:
        sound, stem = request.rsplit(":", 1)
        draw_pictures(sound, stem, os.path.normpath(args.data))
    measure_files(os.path.normpath(args.data))
    if args.reference:
        measure_references(args.reference)
    if args.drive:
        measure_drive(args.keep, args.spectrogram)


if __name__ == "__main__":
    main()
