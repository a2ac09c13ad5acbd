// Synthesises the game's four sounds: two engine loops, the tyre-squeal loop and the gear-change
// clunk. Writes them into the folder given as the only argument (default "Data").
//
// Build: g++ -std=c++20 -O2 -o /tmp/velmora-synth tools/synth_sounds.cpp
//
// Every random choice comes from a fixed seed, so running it again gives the same files.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <vector>

namespace {

constexpr int sampleRate = 44100;
constexpr double pi = std::numbers::pi;
using Signal = std::vector<double>;

// The engine idles at 840 rpm: a four-cylinder fires twice per turn, 28 times a second, which is
// exactly 1575 samples. A loop of 42 firings (1.5 s) then ends on a whole cycle, on a whole
// sample, and on a whole number of the slower patterns built on it (every second and fourth firing).
constexpr int firingPeriod = 1575;
constexpr int firingsPerLoop = 42;
constexpr int engineLoopLength = firingPeriod * firingsPerLoop;
constexpr int tyreLoopLength = 66150;

double dbfs(double db) { return std::pow(10.0, db / 20.0); }

// Our own generator rather than the standard distributions, whose output differs between library
// implementations; the files must come out the same wherever the tool is built.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double bipolar() { return 2.0 * uniform() - 1.0; }
    // Sum of four uniforms: bell-shaped, bounded to +-2, so a rare draw cannot make one firing
    // stand out as a glitch.
    double bell() { return (bipolar() + bipolar() + bipolar() + bipolar()) * 0.5; }

private:
    std::uint64_t state;
};

Signal whiteNoise(std::size_t length, std::uint64_t seed) {
    Random random(seed);
    Signal noise(length);
    for (double& sample : noise) sample = random.bipolar();
    return noise;
}

// Zavalishin's state-variable filter: it stays stable and click-free while its frequency is swept
// every sample, which the squeal's wobbling partials need.
class Svf {
public:
    struct Outputs {
        double low;
        double band;  // unity gain at the centre frequency
    };

    Outputs process(double input, double frequency, double q) {
        const double g = std::tan(pi * frequency / sampleRate);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double v3 = input - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        return {v2, k * v1};
    }

private:
    double ic1 = 0.0;
    double ic2 = 0.0;
};

class DcBlocker {
public:
    explicit DcBlocker(double cornerHz) : pole(std::exp(-2.0 * pi * cornerHz / sampleRate)) {}
    double process(double input) {
        const double output = input - previousInput + pole * previousOutput;
        previousInput = input;
        previousOutput = output;
        return output;
    }

private:
    double pole;
    double previousInput = 0.0;
    double previousOutput = 0.0;
};

// Runs a stateful stage round the loop several times and keeps only the last lap. The filters have
// long forgotten their silent start by then, so the state at the end of the loop is the state at its
// start and the seam cannot click. The stage gets the sample index for any periodic modulation.
template <class Stage>
Signal aroundTheLoop(const Signal& input, Stage stage) {
    Signal output(input.size());
    for (int lap = 0; lap < 4; ++lap) {
        for (std::size_t i = 0; i < input.size(); ++i) output[i] = stage(input[i], i);
    }
    return output;
}

Signal bandPass(const Signal& input, double frequency, double q) {
    return aroundTheLoop(input, [filter = Svf{}, frequency, q](double x, std::size_t) mutable {
        return filter.process(x, frequency, q).band;
    });
}

Signal lowPass(const Signal& input, double frequency, double q) {
    return aroundTheLoop(input, [filter = Svf{}, frequency, q](double x, std::size_t) mutable {
        return filter.process(x, frequency, q).low;
    });
}

// Adds a burst that starts between samples; whatever runs past the end of the loop comes back in
// at the start, as it would on the next lap. shape(t, j) gets the time since the burst began in
// seconds and the burst's own sample count j.
template <class Shape>
void addWrapped(Signal& loop, double start, double seconds, Shape shape) {
    const long length = static_cast<long>(loop.size());
    const long first = static_cast<long>(std::ceil(start));
    const long last = static_cast<long>(std::floor(start + seconds * sampleRate));
    for (long n = first; n <= last; ++n) {
        const long index = ((n % length) + length) % length;
        loop[static_cast<std::size_t>(index)] += shape((static_cast<double>(n) - start) / sampleRate, n - first);
    }
}

void mixInto(Signal& target, const Signal& source, double gain) {
    for (std::size_t i = 0; i < target.size(); ++i) target[i] += gain * source[i];
}

// Over a whole number of periods the mean is exactly the DC, so subtracting it is exact for a loop.
void removeMean(Signal& signal) {
    double sum = 0.0;
    for (double sample : signal) sum += sample;
    const double mean = sum / static_cast<double>(signal.size());
    for (double& sample : signal) sample -= mean;
}

void normalisePeak(Signal& signal, double peak) {
    double largest = 0.0;
    for (double sample : signal) largest = std::max(largest, std::abs(sample));
    if (largest == 0.0) return;
    for (double& sample : signal) sample *= peak / largest;
}

// Every loop ends the same way: the low rumble of its DC taken out around the loop, so the end
// still joins the start, then set to its peak level.
Signal finishLoop(const Signal& mix, double dcCornerHz, double peakDb) {
    DcBlocker dc(dcCornerHz);
    Signal finished = aroundTheLoop(mix, [dc](double x, std::size_t) mutable { return dc.process(x); });
    removeMean(finished);
    normalisePeak(finished, dbfs(peakDb));
    return finished;
}

// A firing: a fast-rising pressure burst with a rough, noisy top, followed by the weaker negative
// rebound of the wave reflected back down the pipe.
double combustionPulse(double t, double rise, double decay, double grit) {
    const double burst = (1.0 - std::exp(-t / rise)) * std::exp(-t / decay);
    const double reflectedAt = 0.0048;
    double rebound = 0.0;
    if (t > reflectedAt) {
        const double u = t - reflectedAt;
        rebound = (1.0 - std::exp(-u / (2.0 * rise))) * std::exp(-u / (1.6 * decay));
    }
    return burst * (1.0 + grit) - 0.4 * rebound;
}

struct Firing {
    double start;      // in samples, may be fractional
    double strength;
    double decayScale;
};

// Both engine layers hear the same firings, so they stay one engine when played together. The
// irregularity is drawn once per firing of the loop, which makes it repeat exactly with the loop.
std::vector<Firing> engineFirings() {
    Random random(0x5EED0001);
    // Cylinders never burn quite alike; the uneven four-beat is what makes it sound mechanical.
    const double cylinder[4] = {1.0, 0.86, 1.07, 0.92};
    std::vector<Firing> firings;
    for (int k = 0; k < firingsPerLoop; ++k) {
        const double phase = 2.0 * pi * k / firingsPerLoop;
        // The idle speed hunts a little; whole cycles per loop keep the hunt periodic.
        const double hunt = 10.0 * std::sin(phase + 0.7) + 5.0 * std::sin(3.0 * phase + 2.1);
        const double jitter = 12.0 * random.bell();
        const double strength = cylinder[k % 4] * (1.0 + 0.14 * random.bell());
        const double decayScale = 1.0 + 0.12 * random.bipolar();
        firings.push_back({k * static_cast<double>(firingPeriod) + hunt + jitter, strength, decayScale});
    }
    return firings;
}

// The intake and combustion side: sharp firings ringing the engine body, with hiss on top.
Signal engineIntake(const std::vector<Firing>& firings) {
    Signal pulses(engineLoopLength, 0.0);
    Random random(0x5EED0002);
    for (const Firing& firing : firings) {
        const double decay = 0.0032 * firing.decayScale;
        Signal grit(800);
        for (double& g : grit) g = 0.55 * random.bipolar();
        addWrapped(pulses, firing.start, 0.016, [&](double t, long j) {
            return firing.strength * combustionPulse(t, 0.00035, decay, grit[static_cast<std::size_t>(j) % grit.size()]);
        });
    }

    // Block and manifold resonances: they give the thump its body and move up an octave with the
    // playback rate, as a real engine's do not but the ear accepts.
    Signal body(engineLoopLength, 0.0);
    mixInto(body, bandPass(pulses, 112.0, 4.0), 1.0);
    mixInto(body, bandPass(pulses, 183.0, 5.0), 0.8);
    mixInto(body, bandPass(pulses, 287.0, 6.0), 0.55);
    mixInto(body, lowPass(pulses, 720.0, 1.3), 0.45);

    // Intake hiss breathes with the firings rather than running flat.
    Signal envelope = lowPass(pulses, 30.0, 0.7);
    normalisePeak(envelope, 1.0);
    Signal hiss = bandPass(whiteNoise(engineLoopLength, 0x5EED0003), 2300.0, 0.8);
    for (std::size_t i = 0; i < hiss.size(); ++i) hiss[i] *= 0.35 + 0.65 * std::abs(envelope[i]);

    normalisePeak(body, 1.0);
    normalisePeak(hiss, 1.0);
    Signal mix = body;
    mixInto(mix, hiss, 0.1);

    // A soft clip rounds the loudest firings and adds the grit of a working engine.
    for (double& sample : mix) sample = std::tanh(1.8 * sample);
    return finishLoop(mix, 18.0, -3.0);
}

// The exhaust and mechanical side: a lower chug on every second firing, exhaust rasp between the
// firings, valve-train ticks and a faint gear whine.
Signal engineExhaust(const std::vector<Firing>& firings) {
    Random random(0x5EED0004);
    Signal thumps(engineLoopLength, 0.0);
    Signal rasp(engineLoopLength, 0.0);
    Signal ticks(engineLoopLength, 0.0);
    const Signal raspNoise = whiteNoise(engineLoopLength, 0x5EED0005);
    Signal raspGate(engineLoopLength, 0.0);

    for (std::size_t k = 0; k < firings.size(); ++k) {
        const Firing& firing = firings[k];
        // The exhaust pulse leaves a third of a cycle after the firing; pairing the strong and weak
        // ones puts the beat at half the firing rate.
        const double exhaustAt = firing.start + 0.33 * firingPeriod;
        const double thumpStrength = (k % 2 == 0 ? 1.0 : 0.45) * firing.strength;
        addWrapped(thumps, exhaustAt, 0.06, [&](double t, long) {
            return thumpStrength * (1.0 - std::exp(-t / 0.0015)) * std::exp(-t / (0.011 * firing.decayScale));
        });
        addWrapped(raspGate, exhaustAt - 20.0, 0.04, [&](double t, long) {
            return firing.strength * (1.0 - std::exp(-t / 0.001)) * std::exp(-t / 0.008);
        });
        // Two valve events per firing, one for the intake cam and one for the exhaust cam.
        for (double offset : {0.12, 0.61}) {
            const double level = 0.5 + 0.5 * random.uniform();
            const double at = firing.start + offset * firingPeriod + 6.0 * random.bipolar();
            addWrapped(ticks, at, 0.0006, [&](double t, long) { return level * std::exp(-t / 0.00015); });
        }
    }

    Signal chug(engineLoopLength, 0.0);
    mixInto(chug, lowPass(thumps, 92.0, 2.2), 1.0);
    mixInto(chug, bandPass(thumps, 61.0, 3.0), 0.8);
    mixInto(chug, bandPass(thumps, 148.0, 3.5), 0.5);
    normalisePeak(chug, 1.0);

    for (std::size_t i = 0; i < rasp.size(); ++i) rasp[i] = raspNoise[i] * (0.12 + raspGate[i]);
    Signal raspBand(engineLoopLength, 0.0);
    mixInto(raspBand, bandPass(rasp, 640.0, 1.2), 1.0);
    mixInto(raspBand, bandPass(rasp, 1320.0, 2.0), 0.6);
    normalisePeak(raspBand, 1.0);
    // Lopsided clipping: an exhaust pushes harder than it pulls, and the odd harmonics it makes
    // are the rasp.
    for (double& sample : raspBand) sample = std::tanh(2.2 * sample + 0.35) - std::tanh(0.35);

    Signal clatter(engineLoopLength, 0.0);
    mixInto(clatter, bandPass(ticks, 4300.0, 12.0), 1.0);
    mixInto(clatter, bandPass(ticks, 6150.0, 15.0), 0.7);
    normalisePeak(clatter, 1.0);

    // Timing-gear whine at 24 and 48 times the firing rate: a whole number of cycles in the loop.
    Signal whine(engineLoopLength, 0.0);
    for (std::size_t i = 0; i < whine.size(); ++i) {
        const double cycle = static_cast<double>(i) / firingPeriod;
        whine[i] = std::sin(2.0 * pi * 24.0 * cycle) + 0.35 * std::sin(2.0 * pi * 48.0 * cycle + 1.0);
    }
    normalisePeak(whine, 1.0);

    Signal mix(engineLoopLength, 0.0);
    mixInto(mix, chug, 1.0);
    mixInto(mix, raspBand, 0.32);
    mixInto(mix, clatter, 0.16);
    mixInto(mix, whine, 0.035);
    for (double& sample : mix) sample = std::tanh(1.3 * sample);
    return finishLoop(mix, 18.0, -6.0);
}

// Stick-slip squeal: a few narrow noise bands on a harmonic series whose pitch warbles, roughened by
// a fast random flutter. Every modulation makes a whole number of cycles per loop.
Signal tyreSqueal() {
    const std::size_t length = tyreLoopLength;
    Random random(0x5EED0006);

    struct Wobble {
        double cycles;
        double depth;
        double phase;
    };
    std::vector<Wobble> wobbles = {{4.0, 0.035, 0.4}, {9.0, 0.02, 2.3}};
    for (int m = 0; m < 8; ++m) {
        wobbles.push_back({static_cast<double>(11 + static_cast<int>(random.uniform() * 30.0)),
                           0.006 * (0.5 + random.uniform()), 2.0 * pi * random.uniform()});
    }
    Signal pitch(length);
    for (std::size_t i = 0; i < length; ++i) {
        double deviation = 0.0;
        for (const Wobble& w : wobbles) {
            deviation += w.depth * std::sin(2.0 * pi * w.cycles * static_cast<double>(i) / length + w.phase);
        }
        pitch[i] = 1.0 + deviation;
    }

    struct Partial {
        double ratio;
        double gain;
        double q;
    };
    // The 1.53 partial is a plate mode of the rim, not part of the slip series.
    const Partial partials[] = {{1.0, 1.0, 40.0}, {2.0, 0.5, 55.0}, {3.0, 0.22, 70.0}, {1.53, 0.3, 35.0}};
    const double fundamental = 1480.0;
    const Signal excitation = whiteNoise(length, 0x5EED0007);
    Signal squeal(length, 0.0);
    for (const Partial& partial : partials) {
        const Signal band = aroundTheLoop(excitation, [&, filter = Svf{}](double x, std::size_t i) mutable {
            return filter.process(x, fundamental * partial.ratio * pitch[i], partial.q).band;
        });
        mixInto(squeal, band, partial.gain);
    }
    normalisePeak(squeal, 1.0);

    Signal flutter = lowPass(whiteNoise(length, 0x5EED0008), 70.0, 0.8);
    normalisePeak(flutter, 1.0);
    Signal scrub = bandPass(whiteNoise(length, 0x5EED0009), 4200.0, 0.7);
    normalisePeak(scrub, 1.0);

    Signal mix(length, 0.0);
    for (std::size_t i = 0; i < length; ++i) {
        const double swell = 1.0 + 0.15 * std::sin(2.0 * pi * 3.0 * static_cast<double>(i) / length);
        const double rough = 1.0 + 0.5 * flutter[i];
        mix[i] = std::tanh(1.6 * squeal[i] * rough * swell) + 0.08 * scrub[i];
    }
    return finishLoop(mix, 40.0, -3.0);
}

// Adds a burst at a whole sample in a one-shot sound (no wrapping).
template <class Shape>
void addAt(Signal& sound, double seconds, double duration, Shape shape) {
    const std::size_t first = static_cast<std::size_t>(std::lround(seconds * sampleRate));
    const std::size_t count = static_cast<std::size_t>(std::lround(duration * sampleRate));
    for (std::size_t j = 0; j < count && first + j < sound.size(); ++j) {
        sound[first + j] += shape(static_cast<double>(j) / sampleRate, j);
    }
}

struct Mode {
    double frequency;
    double q;
    double gain;
};

Signal ring(const Signal& input, const std::vector<Mode>& modes) {
    Signal output(input.size(), 0.0);
    for (const Mode& mode : modes) {
        Svf filter;
        for (std::size_t i = 0; i < input.size(); ++i) {
            output[i] += mode.gain * filter.process(input[i], mode.frequency, mode.q).band;
        }
    }
    return output;
}

// Dog teeth meeting: a hard metal click, the thud of the drivetrain taking up slack, and a short
// rattle as the parts settle. The game adds 3.5 dB on playback, so the peak sits at -4.5 dBFS.
Signal gearClunk() {
    const double seconds = 0.24;
    const std::size_t length = static_cast<std::size_t>(seconds * sampleRate);
    Random random(0x5EED000A);

    Signal strike(length, 0.0);
    addAt(strike, 0.0, 0.004, [&](double t, std::size_t) { return random.bipolar() * std::exp(-t / 0.0004); });
    Signal click = ring(strike, {{2350.0, 45.0, 1.0}, {3720.0, 55.0, 0.8}, {5900.0, 60.0, 0.55}, {8300.0, 50.0, 0.35}});
    mixInto(click, strike, 0.5);
    normalisePeak(click, 1.0);

    Signal thud(length, 0.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // The pitch sags as the load comes on; the phase starts at zero so the sound does too.
        const double frequency = 68.0 + 30.0 * std::exp(-t / 0.015);
        thud[i] = std::sin(phase) * (1.0 - std::exp(-t / 0.0015)) * std::exp(-t / 0.016);
        phase += 2.0 * pi * frequency / sampleRate;
    }
    Signal knock(length, 0.0);
    addAt(knock, 0.0, 0.04, [&](double t, std::size_t) { return random.bipolar() * std::exp(-t / 0.006); });
    knock = ring(knock, {{210.0, 1.5, 1.0}, {330.0, 3.0, 0.6}});
    normalisePeak(knock, 1.0);
    mixInto(thud, knock, 0.7);
    normalisePeak(thud, 1.0);

    Signal rattle(length, 0.0);
    double at = 0.028;
    double level = 0.55;
    for (int hit = 0; hit < 7; ++hit) {
        const double hitLevel = level * (0.7 + 0.3 * random.uniform());
        Signal tap(length, 0.0);
        addAt(tap, at, 0.002, [&](double t, std::size_t) { return hitLevel * random.bipolar() * std::exp(-t / 0.0003); });
        const double detune = 1.0 + 0.08 * random.bipolar();
        mixInto(rattle, ring(tap, {{1620.0 * detune, 18.0, 1.0}, {3150.0 * detune, 22.0, 0.7}, {4700.0 * detune, 25.0, 0.4}}), 1.0);
        at += 0.011 + 0.012 * random.uniform();
        level *= 0.72;
    }

    normalisePeak(rattle, 1.0);

    Signal mix(length, 0.0);
    mixInto(mix, click, 1.0);
    mixInto(mix, thud, 0.8);
    mixInto(mix, rattle, 0.4);
    DcBlocker dc(25.0);
    for (double& sample : mix) sample = dc.process(sample);

    // A few samples of fade-in make the first sample zero without softening the click; the tail
    // fades to true silence well before the end.
    const std::size_t fadeIn = 6;
    const std::size_t silentTail = 32;
    const std::size_t fadeOut = static_cast<std::size_t>(0.06 * sampleRate);
    for (std::size_t i = 0; i < length; ++i) {
        double gain = 1.0;
        if (i < fadeIn) gain = 0.5 - 0.5 * std::cos(pi * static_cast<double>(i) / fadeIn);
        const std::size_t fadeEnd = length - silentTail;
        if (i >= fadeEnd) {
            gain = 0.0;
        } else if (i + fadeOut >= fadeEnd) {
            gain *= 0.5 + 0.5 * std::cos(pi * static_cast<double>(i + fadeOut - fadeEnd) / fadeOut);
        }
        mix[i] *= gain;
    }
    normalisePeak(mix, dbfs(-4.5));
    return mix;
}

void putBytes(std::ofstream& out, std::uint32_t value, int count) {
    for (int b = 0; b < count; ++b) out.put(static_cast<char>((value >> (8 * b)) & 0xFF));
}

bool writeWav(const std::filesystem::path& path, const Signal& signal) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(signal.size() * 2);
    out.write("RIFF", 4);
    putBytes(out, 36 + dataBytes, 4);
    out.write("WAVE", 4);
    out.write("fmt ", 4);
    putBytes(out, 16, 4);
    putBytes(out, 1, 2);  // PCM
    putBytes(out, 1, 2);  // mono
    putBytes(out, sampleRate, 4);
    putBytes(out, sampleRate * 2, 4);
    putBytes(out, 2, 2);
    putBytes(out, 16, 2);
    out.write("data", 4);
    putBytes(out, dataBytes, 4);
    for (double sample : signal) {
        const long value = std::clamp(std::lround(sample * 32767.0), -32768L, 32767L);
        putBytes(out, static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))), 2);
    }
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: " << argv[0] << " [output folder, default Data]\n";
        return 2;
    }
    const std::filesystem::path folder = argc == 2 ? argv[1] : "Data";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "cannot create " << folder << ": " << error.message() << '\n';
        return 1;
    }

    const std::vector<Firing> firings = engineFirings();
    const struct {
        const char* name;
        Signal sound;
    } outputs[] = {
        {"Energy.wav", engineIntake(firings)},
        {"Energy2.wav", engineExhaust(firings)},
        {"tiresound.wav", tyreSqueal()},
        {"gear.wav", gearClunk()},
    };
    for (const auto& output : outputs) {
        if (!writeWav(folder / output.name, output.sound)) {
            std::cerr << "cannot write " << (folder / output.name) << '\n';
            return 1;
        }
    }
    return 0;
}
