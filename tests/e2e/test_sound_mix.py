"""The real mix, end to end: the game runs in a real window under Xvfb, driven with XTEST key
presses, while OpenAL Soft's file output records everything it plays (mono, 32-bit float, in real
time). The recording is then taken apart: the gear-change sound is found by a matched filter, the
engine's pitch by how far its spectrum has moved up, the tyre loop by its spectrum, the pause by its
silence.

Needs numpy (Debian's python3-numpy) besides the tools of xsession."""
import itertools
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

try:
    import numpy as np
except ImportError:
    # Debian's python3-numpy belongs to the system's python; another python3 first on PATH
    # (a version manager's, say) would not see it.
    system_python = "/usr/bin/python3"
    if os.path.exists(system_python) and os.path.realpath(sys.executable) != os.path.realpath(system_python):
        os.execv(system_python, [system_python] + sys.argv)
    raise SystemExit("test_sound_mix needs numpy (Debian: python3-numpy)")

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import measure_sounds as measure  # noqa: E402
import xsession  # noqa: E402

DATA = os.path.join(xsession.SOURCE, "Data")
GEAR_CHANGE_GAIN = 10 ** (352 / 2000)  # volume 300: +3.52 dB
FULL_LOCK_TYRE_GAIN = 10 ** (-1397 / 2000)  # volume 134 (sports car): -13.97 dB
HEADROOM = 10 ** (-1 / 20)  # -1 dBFS
FRAME_BYTES = 4  # one mono float sample


def data_offset(path):
    """Where the samples start in the recording; None until its header is there."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except FileNotFoundError:
        return None
    position = 12
    while position + 8 <= len(head):
        chunk, size = head[position:position + 4], struct.unpack("<I", head[position + 4:position + 8])[0]
        if chunk == b"data":
            return position + 8
        position += 8 + size + (size & 1)
    return None


def read_recording(path):
    """Every whole sample written so far; the sizes in the header are filled in only at the end."""
    offset = data_offset(path)
    if offset is None:
        return np.zeros(0)
    with open(path, "rb") as f:
        f.seek(offset)
        raw = f.read()
    return np.frombuffer(raw[:len(raw) // FRAME_BYTES * FRAME_BYTES], dtype="<f4").astype(float)


def find_clunks(mix, clunk, rate):
    """Start (in samples) and amplitude of each gear-change sound in the mix. The matched filter is
    whitened by the mix's own spectrum, or the engines, loud where the clunk is, would drown it;
    the amplitudes of clunks that overlap are solved together. Whitened, the clack and the chatter
    of teeth make the match a spike a few milliseconds wide, so two gear changes only 10 ms apart
    (a frame or less) are still two."""
    size = 1 << int(np.ceil(np.log2(len(mix) + len(clunk))))
    spectrum = np.fft.rfft(mix, size)
    template = np.fft.rfft(clunk, size)
    smoothing = int(size / rate * 20.0)  # 20 Hz either side
    running = np.concatenate(([0.0], np.cumsum(np.abs(spectrum) ** 2)))
    low = np.clip(np.arange(len(spectrum)) - smoothing, 0, len(spectrum))
    high = np.clip(np.arange(len(spectrum)) + smoothing + 1, 0, len(spectrum))
    weights = np.conj(template) / ((running[high] - running[low]) / (high - low) + 1e-12)
    itself = np.fft.irfft(template * weights, size)
    amplitude = np.fft.irfft(spectrum * weights, size)[:len(mix)] / itself[0]
    starts = []
    for start in np.argsort(amplitude)[::-1]:
        if amplitude[start] < 0.5:
            break
        if all(abs(start - other) > rate // 100 for other in starts):
            starts.append(int(start))
    starts.sort()
    overlap = np.array([[itself[(a - b) % size] for b in starts] for a in starts]) / itself[0]
    solved = np.linalg.solve(overlap, amplitude[starts]) if starts else []
    return list(zip(starts, (float(a) for a in solved)))


class PitchMeter:
    """How fast a stretch of the mix plays the engine files: the stretch of the frequency axis that
    lays the files' own spectrum best over the stretch's. A faster rate moves every harmonic and
    every resonance up by the same factor, so the whole spectrum has to fit, not one strongest line
    that a loud firing can outdo for a moment."""

    def __init__(self, engines, rate, size=4096, low_hz=60.0, high_hz=4000.0, points=4096):
        self.rate, self.size = rate, size
        self.grid = np.exp(np.linspace(np.log(low_hz), np.log(high_hz), points))
        self.step = np.log(high_hz / low_hz) / (points - 1)
        self.reference = self.levels(engines)

    def levels(self, segment):
        """Log power over the log-frequency grid, averaged over the pieces of the segment."""
        pieces = [segment[i:i + self.size] for i in range(0, len(segment) - self.size + 1, self.size // 2)]
        power = np.mean([np.abs(np.fft.rfft(p * np.hanning(self.size), 2 * self.size)) ** 2 for p in pieces], axis=0)
        hz = np.fft.rfftfreq(2 * self.size, 1.0 / self.rate)
        level = np.log10(np.interp(self.grid, hz, power) + 1e-9 * np.max(power))
        return level - np.mean(level)

    def ratio(self, segment, low=0.8, high=2.3):
        level = self.levels(segment)
        shifts = np.arange(int(np.floor(np.log(low) / self.step)), int(np.ceil(np.log(high) / self.step)) + 1)

        def fit(shift):
            a, b = (level[shift:], self.reference[:len(level) - shift]) if shift >= 0 else \
                (level[:shift], self.reference[-shift:])
            a, b = a - np.mean(a), b - np.mean(b)
            return np.dot(a, b) / np.sqrt(np.dot(a, a) * np.dot(b, b))

        fits = np.array([fit(shift) for shift in shifts])
        best = int(np.argmax(fits))
        offset = 0.0
        if 0 < best < len(fits) - 1:
            a, b, c = fits[best - 1:best + 2]
            offset = 0.5 * (a - c) / (a - 2 * b + c)
        return float(np.exp((shifts[best] + offset) * self.step))


def power_spectrum(segment, size=4096):
    pieces = [segment[i:i + size] * np.hanning(size) for i in range(0, len(segment) - size + 1, size // 2)]
    return np.mean([np.abs(np.fft.rfft(piece)) ** 2 for piece in pieces], axis=0)


def longest_silence(mix):
    """Start and end (in samples) of the longest run of exact zeros."""
    silent = np.concatenate(([0], (mix == 0.0).astype(np.int8), [0]))
    edges = np.flatnonzero(np.diff(silent))
    starts, ends = edges[0::2], edges[1::2]
    if len(starts) == 0:
        return 0, 0
    longest = np.argmax(ends - starts)
    return int(starts[longest]), int(ends[longest])


class Drive:
    """One drive through the real game, recorded by OpenAL Soft's file output with its limiter off:
    at rest, minimised and back, full throttle through every gear, full lock at top speed, straight
    again, and coasting back to rest with the throttle released. The gear-change sound (clunk, at
    rate) is what tells the drive that a gear has come in. Also used by tools/measure-sounds.sh."""

    def __init__(self, folder, clunk, rate):
        self.clunk, self.rate = clunk, rate
        self.path = os.path.join(folder, "mix.wav")
        config = os.path.join(folder, "alsoft.conf")
        with open(config, "w") as f:
            f.write(f"[general]\nchannels = mono\nsample-type = float32\nfrequency = {rate}\n"
                    f"output-limiter = false\n[wave]\nfile = {self.path}\n")
        self.marks = {}
        with xsession.display() as env:
            game = xsession.start_game(env, extra_env={"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": config})
            try:
                with xsession.evidence("test_sound_mix.Drive", env, game):
                    self.drive(env, game)
            finally:
                xsession.run(env, "xdotool", "keyup", "Up", "Right")
                xsession.kill(game)
        self.mix = read_recording(self.path)

    def mark(self, name):
        """Where the recording has got to now: it is written in real time."""
        self.marks[name] = (os.path.getsize(self.path) - data_offset(self.path)) // FRAME_BYTES

    def clunks_since(self, name):
        return find_clunks(read_recording(self.path)[self.marks[name]:], self.clunk, self.rate)

    def drive(self, env, game):
        """Plays the scene the recording is analysed in. Its sleeps are the scene's parts, each
        as long as its analysis needs; where a part ends on something the game does (the gears
        changed), it waits for that."""
        window = xsession.find_window(env)
        if window is None or not xsession.wait_for(lambda: data_offset(self.path) is not None, 10):
            status, err = xsession.finish(game, 1)
            raise AssertionError(f"no window, or nothing recorded (the game: status {status}, stderr {err!r})")
        xsession.run(env, "xdotool", "windowactivate", "--sync", window)
        self.mark("rest")
        # Long enough at rest to hold every engine loop whole, where the pause test finds them.
        loops = [measure.read_wave_file(os.path.join(DATA, name))[0] for name in ("Energy.wav", "Energy2.wav")]
        time.sleep(max(len(loop) for loop in loops) / self.rate + 1.0)
        # The pause comes at rest, where the engines play their files sample for sample, so what
        # follows it can be matched against the files exactly.
        self.mark("minimise")
        xsession.run(env, "xdotool", "windowminimize", "--sync", window)
        time.sleep(2.5)
        self.mark("activate")
        xsession.run(env, "xdotool", "windowactivate", "--sync", window)
        time.sleep(1.0)
        self.mark("throttle")
        xsession.run(env, "xdotool", "keydown", "Up")
        # However fast the frames come, on to the next step once the fifth gear is in and the
        # engine has had a moment in it.
        xsession.wait_for(lambda: len(self.clunks_since("throttle")) >= 5, 60, 0.5)
        time.sleep(2.5)
        self.mark("steer")
        xsession.run(env, "xdotool", "keydown", "Right")
        time.sleep(3.0)
        self.mark("straight")
        xsession.run(env, "xdotool", "keyup", "Right")
        time.sleep(2.5)
        self.mark("coast")
        xsession.run(env, "xdotool", "keyup", "Up")
        xsession.wait_for(lambda: len(self.clunks_since("coast")) >= 5, 30, 0.5)
        time.sleep(1.0)
        self.mark("end")
        xsession.close_window(env, window)
        self.status, self.stderr = xsession.finish(game)


class SoundMix(unittest.TestCase):
    """One drive (see Drive), recorded once and taken apart."""

    @classmethod
    def setUpClass(cls):
        cls.clunk, cls.rate = measure.read_wave_file(os.path.join(DATA, "gear.wav"))
        engine_a, _ = measure.read_wave_file(os.path.join(DATA, "Energy.wav"))
        engine_b, _ = measure.read_wave_file(os.path.join(DATA, "Energy2.wav"))
        cls.tyre, _ = measure.read_wave_file(os.path.join(DATA, "tiresound.wav"))
        both = min(len(engine_a), len(engine_b))
        cls.pitch = PitchMeter(engine_a[:both] + engine_b[:both], cls.rate)
        cls.firing_at_rest_hz = measure.Spectrum(engine_a[:both] + engine_b[:both], cls.rate).firing_hz()

        cls.folder = tempfile.TemporaryDirectory()
        drive = Drive(cls.folder.name, cls.clunk, cls.rate)
        cls.mix, cls.marks, cls.status, cls.stderr = drive.mix, drive.marks, drive.status, drive.stderr
        cls.clunks = find_clunks(cls.mix, cls.clunk, cls.rate)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def seconds(self, samples):
        return samples / self.rate

    def clunks_between(self, first, last):
        return [c for c in self.clunks if self.marks[first] <= c[0] < self.marks[last]]

    def engine_only(self):
        """The mix with every gear-change sound taken out, as found."""
        mix = self.mix.copy()
        for start, amplitude in self.clunks:
            end = min(len(mix), start + len(self.clunk))
            mix[start:end] -= amplitude * self.clunk[:end - start]
        return mix

    def test_the_game_ran_with_sound_and_ended_cleanly(self):
        self.assertEqual(self.status, 0, self.stderr)
        self.assertNotIn("no sound output", self.stderr)
        self.assertGreater(len(self.mix), self.marks["end"] * 0.9)

    def test_the_mix_keeps_a_decibel_of_headroom(self):
        """OpenAL Soft's limiter is off here, so nothing but the files' own levels stops a clip."""
        peak = float(np.max(np.abs(self.mix)))
        print(f"\npeak of the drive: {20 * np.log10(peak):+.2f} dBFS at {self.seconds(int(np.argmax(np.abs(self.mix)))):.3f} s")
        self.assertLessEqual(peak, HEADROOM)

    def test_gear_change_sound_at_every_change_only(self):
        up = self.clunks_between("throttle", "steer")
        down = self.clunks_between("coast", "end")
        print(f"\ngear changes up at {[round(self.seconds(s), 3) for s, _ in up]} s, "
              f"down at {[round(self.seconds(s), 3) for s, _ in down]} s; amplitudes "
              f"{[round(a, 3) for _, a in up + down]} (volume 300 is {GEAR_CHANGE_GAIN:.4f})")
        self.assertEqual(len(self.clunks_between("rest", "throttle")), 0, "none at rest, paused or not")
        self.assertEqual(len(up), 5, "0 to 1 to 2 to 3 to 4 to 5")
        self.assertEqual(len(self.clunks_between("steer", "coast")), 0, "none in top gear, steering or not")
        self.assertEqual(len(down), 5, "5 down to 0")
        # Each estimate carries some of the engines with it; together they pin the level down.
        for start, amplitude in up + down:
            self.assertAlmostEqual(amplitude, GEAR_CHANGE_GAIN, delta=0.2, msg=f"at {self.seconds(start):.3f} s")
        self.assertAlmostEqual(float(np.median([a for _, a in up + down])), GEAR_CHANGE_GAIN, delta=0.05,
                               msg="+3.52 dB, not held at unity")

    def test_gear_changes_are_heard_over_the_engine(self):
        """Where the ear listens, 150 Hz to 2 kHz, each gear change is at least as loud as the
        engine it plays over, upshift or downshift."""
        levels = measure.gear_against_engine(self.mix, self.clunks, self.clunk, self.rate)
        print(f"\ngear changes over the engine between 150 Hz and 2 kHz: {[round(level, 1) for level in levels]} dB")
        self.assertEqual(len(levels), 10)
        self.assertGreaterEqual(min(levels), 0.0)

    def test_engine_pitch_rises_with_speed_and_drops_at_each_upshift(self):
        engine = self.engine_only()
        size, gap = 4096, 256
        pitch = self.pitch.ratio
        at_rest = pitch(engine[self.marks["rest"]:self.marks["minimise"]])
        print(f"\nengine fires {self.firing_at_rest_hz:.2f} times a second in the files; at rest it plays at {at_rest:.4f} "
              "times their rate")
        self.assertAlmostEqual(at_rest, 1.0, delta=0.015, msg="at rest: the file's own rate")

        up = [start for start, _ in self.clunks_between("throttle", "steer")]
        self.assertEqual(len(up), 5)
        edges = [self.marks["throttle"]] + up + [self.marks["steer"]]
        for gear, (start, end) in enumerate(zip(edges, edges[1:])):
            if end - start < 2 * size + 2 * gap:
                continue  # too short a stretch to measure twice
            early = pitch(engine[start + gap:start + gap + size])
            late = pitch(engine[end - gap - size:end - gap])
            print(f"gear {gear}: pitch {early:.3f} rising to {late:.3f} ({early * self.firing_at_rest_hz:.1f} to "
                  f"{late * self.firing_at_rest_hz:.1f} firings a second)")
            self.assertGreater(late, early, f"gear {gear}: the pitch follows the speed")
        for gear, start in enumerate(up, 1):
            before = pitch(engine[start - gap - size:start - gap])
            after = pitch(engine[start + gap:start + gap + size])
            print(f"into gear {gear} at {self.seconds(start):.3f} s: pitch {before:.3f} -> {after:.3f}")
            self.assertLess(after, before * 0.97, f"into gear {gear}: the pitch drops")

        top = pitch(engine[self.marks["steer"] - 4 * size:self.marks["steer"]])
        print(f"near top speed: pitch {top:.3f}, {top * self.firing_at_rest_hz:.1f} firings a second "
              f"({30 * top * self.firing_at_rest_hz:.0f} rpm)")
        # Top speed asks for 75099 Hz of a 44100 Hz file: 1.703, below the ceiling of twice.
        self.assertGreater(top, 1.55)
        self.assertLess(top, 1.703 * 1.01)

    def tyre_gain(self, first, last, straight):
        """How loud the tyre loop is between two marks (the last 1.5 s before the second), from
        the power it adds to the mix in its own band over a stretch without it."""
        rate = self.rate
        band = (np.fft.rfftfreq(4096, 1.0 / rate) >= 800) & (np.fft.rfftfreq(4096, 1.0 / rate) <= 8000)
        tyre = power_spectrum(np.tile(self.tyre, 2))[band]
        added = power_spectrum(self.mix[max(self.marks[first], self.marks[last] - int(1.5 * rate)):self.marks[last]])
        added = (added - straight)[band]
        return float(np.sqrt(max(np.dot(added, tyre) / np.dot(tyre, tyre), 0.0)))

    def test_tyre_loop_follows_the_steering(self):
        straight = power_spectrum(self.mix[self.marks["steer"] - int(1.5 * self.rate):self.marks["steer"]])
        full_lock = self.tyre_gain("steer", "straight", straight)
        after = self.tyre_gain("straight", "coast", straight)
        print(f"\ntyre loop at full lock: gain {full_lock:.4f} ({20 * np.log10(full_lock):.2f} dB; volume 134 is "
              f"{FULL_LOCK_TYRE_GAIN:.4f}, {20 * np.log10(FULL_LOCK_TYRE_GAIN):.2f} dB); straight again: {after:.4f}")
        self.assertAlmostEqual(20 * np.log10(full_lock), 20 * np.log10(FULL_LOCK_TYRE_GAIN), delta=1.5)
        self.assertLess(after, 0.05, "silent again once the wheel is straight")

    def test_pause_silences_and_resume_goes_on_from_where_it_stopped(self):
        rate = self.rate
        start, end = longest_silence(self.mix[:self.marks["throttle"]])
        print(f"\nsilence from {self.seconds(start):.3f} s to {self.seconds(end):.3f} s; minimised at "
              f"{self.seconds(self.marks['minimise']):.3f} s, active again at {self.seconds(self.marks['activate']):.3f} s")
        self.assertGreaterEqual(start, self.marks["minimise"])
        self.assertLess(start - self.marks["minimise"], 0.5 * rate, "silent as soon as the window is minimised")
        self.assertGreater(end, self.marks["activate"] - 0.1 * rate)
        self.assertLess(end - self.marks["activate"], 0.5 * rate, "sounding again once it is active")

        # At rest both engines play their files at their own rate, so the mix before the pause is
        # exactly their sum from wherever each started; after it, the sum from where they stopped.
        engines = [measure.read_wave_file(os.path.join(DATA, name))[0] for name in ("Energy.wav", "Energy2.wav")]
        longest = max(len(e) for e in engines)
        first = self.marks["rest"] + int(np.argmax(self.mix[self.marks["rest"]:] != 0.0))  # once the loops play
        self.assertGreater(start - first, longest, "too short a rest before the pause to find the loops in it")

        def candidates(loop):
            segment = self.mix[first:first + len(loop)]
            cross = np.fft.rfft(segment) * np.conj(np.fft.rfft(loop))
            # Phase only: the two engine loops share one firing timeline, so a plain correlation
            # with one finds the other nearly as well; the phases of its own grains are its alone.
            match = np.fft.irfft(cross / (np.abs(cross) + 1e-12), len(loop))
            return [first + int(i) for i in np.argsort(match)[::-1][:3]]

        def loops_from(indices, paused_for, starts):
            return sum(loop[(indices - paused_for - at) % len(loop)] for loop, at in zip(engines, starts))

        size = 4096
        check = np.arange(start - 2 * size, start)
        starts = min(itertools.product(*(candidates(loop) for loop in engines)),
                     key=lambda pair: np.sum((self.mix[check] - loops_from(check, 0, pair)) ** 2))
        before = np.arange(start - size, start)
        after = np.arange(end, end + size)
        level = np.sqrt(np.mean(self.mix[before] ** 2))
        stray_before = np.sqrt(np.mean((self.mix[before] - loops_from(before, 0, starts)) ** 2))
        stray_after = np.sqrt(np.mean((self.mix[after] - loops_from(after, end - start, starts)) ** 2))
        restarted = np.sqrt(np.mean((self.mix[after] - sum(loop[np.arange(size) % len(loop)] for loop in engines)) ** 2))
        print(f"engines at {level:.3f} rms; off their files by {stray_before:.2e} rms before the pause and by "
              f"{stray_after:.2e} after it, where a restart would be off by {restarted:.3f}")
        self.assertLess(stray_before, level * 1e-3, "the loops were found in the mix")
        self.assertLess(stray_after, level * 1e-3, "both engines go on exactly where they stopped")

class SoundFiles(unittest.TestCase):
    """The files in Data/ themselves, without the game: they loop cleanly, the engine is a small
    four-cylinder with a standing exhaust note, and together they cannot clip the mix."""

    @classmethod
    def setUpClass(cls):
        cls.sounds, cls.rate = measure.read_sounds(DATA)

    def test_format_and_loop_seams(self):
        for name in self.sounds:
            with self.subTest(name), wave.open(os.path.join(DATA, name)) as f:
                self.assertEqual((f.getframerate(), f.getsampwidth(), f.getnchannels()), (44100, 2, 1))
        for name in ("Energy.wav", "Energy2.wav", "tiresound.wav"):
            with self.subTest(name):
                _, to_rms, _ = measure.seam(self.sounds[name])
                self.assertLess(to_rms, 2.0, "the last sample runs into the first as any two others do")
        clunk = self.sounds["gear.wav"]
        self.assertEqual(clunk[0], 0.0, "the gear change starts from silence")
        self.assertEqual(np.max(np.abs(clunk[-32:])), 0.0, "and ends in it")

    def test_engine_is_a_small_four_cylinder_with_an_exhaust_note(self):
        spectrum = measure.Spectrum(measure.engines_in_step(self.sounds), self.rate)
        firing = spectrum.firing_hz()
        excess, harmonic = spectrum.harmonic_excess(firing)
        print(f"\nengine: firing {firing:.2f} Hz; below 150 Hz {spectrum.share(0, 150):.2f}, 150 Hz-2 kHz "
              f"{spectrum.share(150, 2000):.2f}; harmonic {harmonic} {excess:+.1f} dB over its neighbours; "
              f"half-order {spectrum.half_order(firing):+.1f} dB")
        self.assertTrue(45.0 <= firing <= 60.0, "a brisk idle, so top speed is about 2,500-3,000 rpm")
        self.assertLessEqual(spectrum.share(0, 150), 0.5)
        self.assertGreater(spectrum.share(150, 2000), 0.5)
        self.assertTrue(100.0 <= harmonic * firing <= 250.0 and 10.0 <= excess <= 20.0,
                        "the exhaust note: a low order standing clear of its neighbours, not a whistle")
        self.assertTrue(-16.0 <= spectrum.half_order(firing) <= -8.0, "the cylinders differ a little, not a chug")
        for name in ("Energy.wav", "Energy2.wav"):
            with self.subTest(name):
                loop = self.sounds[name]
                self.assertTrue(4.0 <= len(loop) / self.rate <= 8.0)
                _, far, lag, _ = measure.repetition(loop, self.rate, firing)
                self.assertLess(far, 0.8, f"not one short pattern repeated (correlates {far:.2f} after {lag:.3f} s)")

    def test_textures_stand_beside_recordings(self):
        """What recordings of real cars measure (tools/measure-sounds.sh --reference): an engine
        whose firings ring into each other over a standing note, a gear change that lasts and
        reaches above the thud, a squeal that is a tone and swells slowly."""
        engine = measure.engine_texture(measure.engines_in_step(self.sounds), self.rate)
        gear = measure.gear_texture(self.sounds["gear.wav"], self.rate)
        squeal = measure.squeal_texture(self.sounds["tiresound.wav"], self.rate)
        print(f"\nengine: {measure.describe(engine)}\ngear change: {measure.describe(gear)}\n"
              f"squeal: {measure.describe(squeal)}")
        cases = [("engine", engine, "depth", 0.25, 0.5), ("engine", engine, "valleys", -8.0, -4.5),
                 ("engine", engine, "crest", 0.0, 10.0), ("engine", engine, "shimmer", 0.05, 0.13),
                 ("engine", engine, "centroid", 330.0, 420.0), ("engine", engine, "harmonic-to-noise", 6.0, 8.0),
                 ("gear change", gear, "length", 0.25, 0.4), ("gear change", gear, "above 150 Hz", 0.08, 1.0),
                 ("squeal", squeal, "flatness", 0.0, 0.01), ("squeal", squeal, "above 4 kHz", 0.0, 0.01),
                 ("squeal", squeal, "swell", 2.0, 4.0), ("squeal", squeal, "swell depth", 0.2, 0.4),
                 ("squeal", squeal, "partial", 700.0, 2200.0)]
        for sound, figures, name, least, most in cases:
            with self.subTest(f"{sound}: {name}"):
                self.assertTrue(least <= figures[name] <= most, f"{figures[name]:.4g} outside {least}..{most}")

    def test_worst_case_mix_keeps_a_decibel_of_headroom(self):
        engines, clunk, tyres = measure.worst_case(self.sounds)
        print(f"\nworst case: engines {engines:.3f} + gear change {clunk:.3f} + tyres at full lock {tyres:.3f} "
              f"= {20 * np.log10(engines + clunk + tyres):+.2f} dBFS")
        self.assertLessEqual(engines + clunk + tyres, HEADROOM)
        # Changing down from top speed, three gear changes can sound at once, a tenth of a second apart.
        three, _ = measure.overlapping_peak(self.sounds["gear.wav"], self.rate)
        three *= GEAR_CHANGE_GAIN
        print(f"with three gear changes: {20 * np.log10(engines + three + tyres):+.2f} dBFS")
        self.assertLessEqual(engines + three + tyres, HEADROOM, "three gear changes at once")
        engine_rms = np.sqrt(np.mean(measure.engines_in_step(self.sounds) ** 2))
        tyre_rms = np.sqrt(np.mean(self.sounds["tiresound.wav"] ** 2)) * measure.LOUDEST_TYRE_GAIN
        self.assertGreater(engine_rms, tyre_rms, "the engine stays over the tyres even at full lock")


@unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("pactl"), "needs pulseaudio and pactl")
class StreamName(unittest.TestCase):
    """The desktop's mixer lists the game's stream by its name and icon: a PulseAudio server of
    the test's own, with a null sink, asked as a volume control asks."""

    def test_the_mixer_lists_the_game_by_name_and_icon(self):
        cases = [("the game's own", {}, "Velmora\u266a"),
                 ("the player's name wins", {"PULSE_PROP_application.name": "My car"}, "My car")]
        with xsession.display() as env:
            for why, extra, name in cases:
                with self.subTest(why), tempfile.TemporaryDirectory() as private:
                    os.chmod(private, 0o700)
                    private_env = dict(env, HOME=private, XDG_RUNTIME_DIR=private)
                    # As root the server warns that it is meant for a user, and runs all the same.
                    server = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                                               "--load=module-null-sink", "--load=module-native-protocol-unix",
                                               "--disable-shm=yes"], env=private_env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    self.addCleanup(xsession.stop, server)
                    self.assertTrue(xsession.wait_for(
                        lambda: xsession.run(private_env, "pactl", "info").returncode == 0, 20), "pulseaudio starts")
                    game = xsession.start_game(private_env, extra_env=dict(extra, ALSOFT_DRIVERS="pulse"))
                    self.addCleanup(xsession.stop, game)
                    listed = []
                    xsession.wait_for(lambda: listed.append(
                        xsession.run(private_env, "pactl", "list", "sink-inputs").stdout) or "application.name" in listed[-1],
                        20, 0.3)
                    self.assertIn(f'application.name = "{name}"', listed[-1], xsession.said(game))
                    self.assertIn('application.icon_name = "io.velmora.Velmora"', listed[-1])
                    window = xsession.find_window(env, 10, game)
                    xsession.close_window(env, window)
                    self.assertEqual(xsession.finish(game)[0], 0)
                    xsession.stop(server)


if __name__ == "__main__":
    unittest.main()
