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

// The engine is a small four-cylinder at a brisk idle, 1,560 rpm: it fires twice per turn, 52 times
// a second, so the pitch table's top factor of about 1.7 puts top speed near 2,650 rpm. Each loop
// holds 260 firings in 5 s, a whole number of four-firing cycles, and the seam falls between two
// firings like any other gap.
constexpr double idleFiringHz = 52.0;
constexpr int firingsPerLoop = 260;
constexpr int engineLoopLength = 5 * sampleRate;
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

struct Firing {
    double start;   // in samples, may be fractional
    double level;   // how hard this one burned; both layers hear it
    double length;  // how long its pulse rings, as a factor of the usual
};

// One timeline for both layers, so they play as one engine. The speed hunts slowly (whole cycles
// per loop, so the hunt joins at the seam) and each firing comes a little early or late; the
// periods are then scaled to fill the loop exactly. The cylinders differ only slightly: a larger
// difference would come back every second firing as a chug.
std::vector<Firing> engineFirings() {
    Random random(0x5EED0101);
    const double cylinder[4] = {1.0, 0.97, 1.03, 0.99};
    struct Hunt {
        double cycles;
        double depth;
    };
    const Hunt hunts[] = {{1.0, 0.006}, {3.0, 0.004}, {7.0, 0.0025}, {17.0, 0.0015}};
    double huntPhase[4];
    for (double& phase : huntPhase) phase = 2.0 * pi * random.uniform();

    std::vector<double> periods(firingsPerLoop);
    double total = 0.0;
    for (int k = 0; k < firingsPerLoop; ++k) {
        const double position = 2.0 * pi * k / firingsPerLoop;
        double hunt = 0.0;
        for (int h = 0; h < 4; ++h) hunt += hunts[h].depth * std::sin(hunts[h].cycles * position + huntPhase[h]);
        periods[static_cast<std::size_t>(k)] = sampleRate / idleFiringHz * (1.0 + hunt + 0.003 * random.bell());
        total += periods[static_cast<std::size_t>(k)];
    }
    std::vector<Firing> firings;
    double start = 0.0;
    for (int k = 0; k < firingsPerLoop; ++k) {
        firings.push_back({start, cylinder[k % 4] * (1.0 + 0.2 * random.bipolar()), 1.0 + 0.25 * random.bipolar()});
        start += periods[static_cast<std::size_t>(k)] * engineLoopLength / total;
    }
    return firings;
}

double meanPeriod() { return static_cast<double>(engineLoopLength) / firingsPerLoop; }

struct Resonance {
    double hz;
    double milliseconds;  // decay time
    double gain;
};

// One firing as the pipes ring it: each resonance a little off its usual pitch, level and length,
// drawn afresh for every firing, so no two grains are the same and the comb they build smears.
void addGrain(Signal& loop, const Firing& firing, double delay, const std::vector<Resonance>& modes, double riseSeconds,
              Random& random) {
    struct Drawn {
        double hz, decay, gain;
    };
    std::vector<Drawn> drawn;
    double longest = 0.0;
    for (const Resonance& mode : modes) {
        const double decay = mode.milliseconds * 0.001 * firing.length * (1.0 + 0.12 * random.bipolar());
        drawn.push_back({mode.hz * (1.0 + 0.04 * random.bipolar()), decay, mode.gain * (1.0 + 0.2 * random.bipolar())});
        longest = std::max(longest, decay);
    }
    const double rise = riseSeconds * (1.0 + 0.3 * random.bipolar());
    addWrapped(loop, firing.start + delay, 8.0 * longest, [&](double t, long) {
        double sum = 0.0;
        for (const Drawn& d : drawn) sum += d.gain * std::exp(-t / d.decay) * std::sin(2.0 * pi * d.hz * t);
        return firing.level * (1.0 - std::exp(-t / rise)) * sum;
    });
}

// A burst of noise that swells and dies with a firing: combustion, or the rush of air into a port.
void addNoiseBurst(Signal& loop, const Firing& firing, double delay, double attack, double decay, Random& random) {
    const double length = decay * firing.length;
    addWrapped(loop, firing.start + delay, 8.0 * length, [&](double t, long) {
        return firing.level * random.bipolar() * (1.0 - std::exp(-t / attack)) * std::exp(-t / length);
    });
}

// Exhaust and firing (Energy.wav): every firing's pressure pulse rings the header's low thump and the
// pipe's modes, with combustion noise riding on it, through a silencer box; clipped lopsidedly, as
// an exhaust pushes harder than it pulls, for the rasp.
Signal engineExhaust(const std::vector<Firing>& firings) {
    Random random(0x5EED0102);
    const std::vector<Resonance> pipe = {{88.0, 6.0, 1.0}, {175.0, 5.0, -0.9}, {305.0, 3.0, 0.85}, {510.0, 3.0, -0.75},
                                         {790.0, 2.2, 0.8}, {1150.0, 1.6, -0.7}, {1680.0, 1.1, 0.5}, {2300.0, 0.8, -0.3}};
    Signal pulses(engineLoopLength, 0.0);
    Signal combustion(engineLoopLength, 0.0);
    for (const Firing& firing : firings) {
        addGrain(pulses, firing, 0.0, pipe, 0.0006, random);
        addNoiseBurst(combustion, firing, 0.0, 0.0003, 0.0025, random);
    }
    Signal rasp = bandPass(combustion, 650.0, 0.9);
    mixInto(rasp, bandPass(combustion, 1500.0, 1.2), 0.7);
    mixInto(rasp, bandPass(combustion, 2600.0, 1.0), 0.5);
    normalisePeak(pulses, 1.0);
    normalisePeak(rasp, 1.0);

    Signal mix = pulses;
    mixInto(mix, rasp, 0.18);
    mixInto(mix, bandPass(mix, 240.0, 1.4), 0.5);
    normalisePeak(mix, 1.0);
    for (double& sample : mix) sample = std::tanh(2.4 * sample + 0.3) - std::tanh(0.3);
    return finishLoop(mix, 40.0, 0.0);
}

// Intake and mechanical (Energy2.wav): the gulp of air into a port soon after each firing, through
// the airbox and the runner, and the valve train's light clatter. The gulp comes an eighth of a
// firing late: half a firing would set the two layers against each other on every second harmonic
// and for and with each other on the rest, a comb of its own.
Signal engineIntake(const std::vector<Firing>& firings) {
    Random random(0x5EED0103);
    const std::vector<Resonance> inlet = {{130.0, 5.0, 1.0}, {260.0, 4.0, -1.0}, {420.0, 3.2, 0.8}, {660.0, 2.4, -0.6}, {980.0, 1.8, 0.4}};
    Signal gulps(engineLoopLength, 0.0);
    Signal rush(engineLoopLength, 0.0);
    Signal ticks(engineLoopLength, 0.0);
    const double late = 0.125 * meanPeriod();
    for (const Firing& firing : firings) {
        addGrain(gulps, firing, late, inlet, 0.0012, random);
        addNoiseBurst(rush, firing, late, 0.001, 0.005, random);
        // Two valve events per firing, never quite on time.
        for (double offset : {0.2, 0.7}) {
            const double level = 0.5 + 0.5 * random.uniform();
            addWrapped(ticks, firing.start + offset * meanPeriod() + 8.0 * random.bipolar(), 0.002,
                       [&](double t, long) { return level * random.bipolar() * std::exp(-t / 0.00025); });
        }
    }
    Signal roar = bandPass(rush, 380.0, 2.2);
    mixInto(roar, bandPass(rush, 1050.0, 2.5), 0.6);
    mixInto(roar, lowPass(rush, 2000.0, 0.7), 0.3);
    Signal clatter = bandPass(ticks, 2800.0, 1.5);
    mixInto(clatter, bandPass(ticks, 4200.0, 2.0), 0.6);
    normalisePeak(gulps, 1.0);
    normalisePeak(roar, 1.0);
    normalisePeak(clatter, 1.0);

    Signal mix = gulps;
    mixInto(mix, roar, 0.15);
    mixInto(mix, clatter, 0.2);
    normalisePeak(mix, 1.0);
    for (double& sample : mix) sample = std::tanh(2.0 * sample);
    return finishLoop(mix, 40.0, 0.0);
}

// The game plays both engine loops together at full volume, always in step. Their sum, not each
// alone, is what must leave room for a gear change and the tyres on top of it.
constexpr double engineSumPeakDb = -6.5;
constexpr double intakeUnderExhaustDb = -4.0;

void setEngineLevels(Signal& exhaust, Signal& intake) {
    normalisePeak(exhaust, 1.0);
    normalisePeak(intake, dbfs(intakeUnderExhaustDb));
    double largest = 0.0;
    for (std::size_t i = 0; i < exhaust.size(); ++i) largest = std::max(largest, std::abs(exhaust[i] + intake[i]));
    for (Signal* layer : {&exhaust, &intake}) {
        for (double& sample : *layer) sample *= dbfs(engineSumPeakDb) / largest;
    }
}

// The tyres, at full lock on the passenger car, play 10.5 dB down: well under the engine, and with
// room left for a gear change on top of both.
constexpr double tyrePeakDb = -7.0;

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
    return finishLoop(mix, 40.0, tyrePeakDb);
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

// A gear going in: one short click as the dog teeth meet, then the dull thud of the drivetrain
// taking up the slack. Both are damped within a cycle or two, so nothing rings on, and the sound is
// over in a tenth of a second: five gear changes in a second, lifting off through every gear, stay
// five separate clunks rather than a chatter. The game adds 3.5 dB on playback.
constexpr double gearClunkPeakDb = -16.0;

Signal gearClunk() {
    const double seconds = 0.15;
    const std::size_t length = static_cast<std::size_t>(seconds * sampleRate);
    Random random(0x5EED0201);

    Signal strike(length, 0.0);
    addAt(strike, 0.0, 0.004, [&](double t, std::size_t) {
        return random.bipolar() * (1.0 - std::exp(-t / 0.0001)) * std::exp(-t / 0.0005);
    });
    // Broad bands (Q below 1): a click, not a bell.
    Signal click = ring(strike, {{1800.0, 0.8, 1.0}, {3600.0, 0.9, 0.5}});
    normalisePeak(click, 1.0);

    const double thudAt = 0.004;
    Signal thud(length, 0.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / sampleRate - thudAt;
        if (t < 0.0) continue;
        // The pitch sags as the load comes on; the phase starts at zero so the thud does too.
        const double frequency = 62.0 + 34.0 * std::exp(-t / 0.02);
        thud[i] = std::sin(phase) * (1.0 - std::exp(-t / 0.0025)) * std::exp(-t / 0.022);
        phase += 2.0 * pi * frequency / sampleRate;
    }
    Signal knock(length, 0.0);
    addAt(knock, thudAt, 0.06, [&](double t, std::size_t) {
        return random.bipolar() * (1.0 - std::exp(-t / 0.001)) * std::exp(-t / 0.008);
    });
    knock = ring(knock, {{240.0, 0.7, 1.0}});
    normalisePeak(knock, 1.0);
    mixInto(thud, knock, 0.35);
    normalisePeak(thud, 1.0);

    Signal mix(length, 0.0);
    mixInto(mix, thud, 1.0);
    mixInto(mix, click, 0.45);
    DcBlocker dc(25.0);
    for (double& sample : mix) sample = dc.process(sample);

    // A few samples of fade-in make the first sample zero without softening the click; the tail
    // fades to true silence well before the end.
    const std::size_t fadeIn = 6;
    const std::size_t silentTail = 32;
    const std::size_t fadeOut = static_cast<std::size_t>(0.04 * sampleRate);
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
    normalisePeak(mix, dbfs(gearClunkPeakDb));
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
    Signal exhaust = engineExhaust(firings);
    Signal intake = engineIntake(firings);
    setEngineLevels(exhaust, intake);
    const struct {
        const char* name;
        Signal sound;
    } outputs[] = {
        {"Energy.wav", exhaust},
        {"Energy2.wav", intake},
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
