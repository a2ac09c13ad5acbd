// check_trig: checks nearestSin and nearestCos against MPFR's correctly rounded sine and cosine,
// and prints the figures docs/testing.md quotes (the system maths library's misses beside them).
// Run by hand; it takes about a minute on eight threads:
//
//   g++ -O2 -std=c++20 -I. tools/check_trig.cpp maths/trig.cpp -lmpfr -lgmp -pthread -o build/check_trig
//   build/check_trig [--ulps N] [--random N] [tests/replays/*.csv]
//   build/check_trig --tables
//   build/check_trig --sample N [X...]
//   build/check_trig --fingerprint N
//
// Around every heading in the given recordings it tries every double within N units in the
// last place (default 1000); then N random arguments (default 10^7) over the headings a car can
// reach (below 2^49 in magnitude, past which a frame's steering no longer moves the heading),
// spread evenly over the exponents, a tenth of as many over every finite double, and as many
// again evenly within the range the recordings reach. It keeps the arguments whose exact
// results lie nearest a midpoint between two doubles (the hardest to round) and prints them as
// a table for the unit test. --tables prints the bits of 2/pi and pi/2 that maths/trig.cpp holds;
// --sample prints MPFR's sine and cosine of the arguments X and of N random ones, as the unit
// test's table holds them; --fingerprint, the hash of MPFR's results that the unit test compares
// with its own over N arguments.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "maths/trig.h"
#include "tools/recorded_headings.h"

namespace {

std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double fromBits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// MPFR's correctly rounded cosine or sine of x, at into's precision.
void exactCosOrSin(mpfr_t into, const mpfr_t x, bool cosine) {
    if (cosine) {
        mpfr_cos(into, x, MPFR_RNDN);
    } else {
        mpfr_sin(into, x, MPFR_RNDN);
    }
}

struct Hard {
    double x;
    bool cosine;
    double distance;  // from the exact result to the nearest midpoint, in units of the result's last place
};

struct Tally {
    std::uint64_t checked = 0;
    std::uint64_t wrong = 0;
    std::uint64_t systemWrong = 0;  // the system maths library's misses, for comparison
    std::vector<Hard> hardest;
};

constexpr int hardKept = 24;

// Checks one argument, both functions; with measure, notes how near a midpoint the results are.
class Checker {
public:
    Checker() {
        mpfr_inits2(53, x_, y_, nullptr);
        mpfr_inits2(200, wide_, mid_, nullptr);
    }
    ~Checker() { mpfr_clears(x_, y_, wide_, mid_, nullptr); }

    void check(double x, bool measure, Tally& tally) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        for (const bool cosine : {false, true}) {
            exactCosOrSin(y_, x_, cosine);
            const double want = mpfr_get_d(y_, MPFR_RNDN);
            const double got = cosine ? nearestCos(x) : nearestSin(x);
            const double system = cosine ? std::cos(x) : std::sin(x);
            ++tally.checked;
            if (bitsOf(system) != bitsOf(want)) ++tally.systemWrong;
            if (bitsOf(got) != bitsOf(want)) {
                if (tally.wrong < 20) {
                    std::printf("WRONG %s(%a) = %a, not %a\n", cosine ? "cos" : "sin", x, got, want);
                }
                ++tally.wrong;
            }
            if (measure) note(x, cosine, want, tally);
        }
    }

private:
    void note(double x, bool cosine, double rounded, Tally& tally) {
        mpfr_set_d(mid_, x, MPFR_RNDN);
        exactCosOrSin(wide_, mid_, cosine);
        // Distance in units of the last place from the nearest midpoint: |exact - rounded| is
        // at most half a unit, and the nearer it is to a half the harder the case.
        mpfr_set_d(mid_, rounded, MPFR_RNDN);
        mpfr_sub(mid_, wide_, mid_, MPFR_RNDN);
        const int e = std::ilogb(rounded) - 52;
        mpfr_mul_2si(mid_, mid_, -e, MPFR_RNDN);
        mpfr_abs(mid_, mid_, MPFR_RNDN);
        mpfr_d_sub(mid_, 0.5, mid_, MPFR_RNDN);
        const double distance = mpfr_get_d(mid_, MPFR_RNDN);
        auto& hardest = tally.hardest;
        if (hardest.size() < hardKept || distance < hardest.back().distance) {
            hardest.push_back({x, cosine, distance});
            std::sort(hardest.begin(), hardest.end(), [](const Hard& a, const Hard& b) { return a.distance < b.distance; });
            if (hardest.size() > hardKept) hardest.pop_back();
        }
    }

    mpfr_t x_, y_, wide_, mid_;
};

// Runs check over count arguments from make(i) on several threads; one tally.
Tally run(std::uint64_t count, bool measure, const std::function<double(std::uint64_t)>& make) {
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency() / 2));
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            Checker checker;
            for (std::uint64_t i = t; i < count; i += threads) checker.check(make(i), measure, tallies[t]);
        });
    }
    for (auto& w : workers) w.join();
    Tally all;
    for (const Tally& t : tallies) {
        all.checked += t.checked;
        all.wrong += t.wrong;
        all.systemWrong += t.systemWrong;
        all.hardest.insert(all.hardest.end(), t.hardest.begin(), t.hardest.end());
    }
    std::sort(all.hardest.begin(), all.hardest.end(), [](const Hard& a, const Hard& b) { return a.distance < b.distance; });
    if (all.hardest.size() > hardKept) all.hardest.resize(hardKept);
    return all;
}

void report(const char* what, const Tally& tally) {
    std::printf("%-58s %12" PRIu64 " results, %" PRIu64 " wrong (the system's: %" PRIu64 ")\n", what, tally.checked,
                tally.wrong, tally.systemWrong);
    std::fflush(stdout);
}

// A random double with its exponent spread evenly from 2^low to 2^high, random sign and mantissa.
double spread(std::mt19937_64& random, int low, int high) {
    const std::uint64_t mantissa = random() & ((std::uint64_t{1} << 52) - 1);
    const auto exponent = static_cast<std::uint64_t>(low + static_cast<int>(random() % static_cast<std::uint64_t>(high - low)) + 1023);
    return fromBits((random() & 1) << 63 | exponent << 52 | mantissa);
}

// Arguments whose results lie within a hair of a midpoint, made rather than found: near zero,
// x - sin x and 1 - cos x change by only about 2^-53 of a result's unit from one double to the
// next, so the double nearest the solution of x - sin x = (k + 1/2) units (or 1 - cos x = (k +
// 1/2) units below 1) has a result within about 2^-50 units of the midpoint. Newton's method in
// MPFR finds the solutions.
std::vector<double> constructedHardCases(bool cosine) {
    std::vector<double> found;
    mpfr_t x, f, d, t;
    mpfr_inits2(300, x, f, d, t, nullptr);
    for (int e = cosine ? -27 : -26; e <= -16; ++e) {
        for (const long k : {0L, 1L, 2L, 3L, 7L, 100L, 1000L, 12345L}) {
            // The target: (k + 1/2) units of the result (x's own unit for the sine, 2^-53 below 1
            // for the cosine).
            mpfr_set_d(t, static_cast<double>(k) + 0.5, MPFR_RNDN);
            mpfr_mul_2si(t, t, cosine ? -53 : e - 52, MPFR_RNDN);
            // Start from the leading term: x^3/6 or x^2/2.
            if (cosine) {
                mpfr_mul_2ui(x, t, 1, MPFR_RNDN);
                mpfr_sqrt(x, x, MPFR_RNDN);
            } else {
                mpfr_mul_ui(x, t, 6, MPFR_RNDN);
                mpfr_cbrt(x, x, MPFR_RNDN);
            }
            for (int step = 0; step < 80; ++step) {
                if (cosine) {
                    mpfr_cos(f, x, MPFR_RNDN);
                    mpfr_ui_sub(f, 1, f, MPFR_RNDN);
                    mpfr_sin(d, x, MPFR_RNDN);
                } else {
                    mpfr_sin(f, x, MPFR_RNDN);
                    mpfr_sub(f, x, f, MPFR_RNDN);
                    mpfr_cos(d, x, MPFR_RNDN);
                    mpfr_ui_sub(d, 1, d, MPFR_RNDN);
                }
                mpfr_sub(f, f, t, MPFR_RNDN);
                mpfr_div(f, f, d, MPFR_RNDN);
                mpfr_sub(x, x, f, MPFR_RNDN);
            }
            const double near = mpfr_get_d(x, MPFR_RNDN);
            if (std::ilogb(near) != e) continue;  // the solution lies in another binade
            for (int i = -1; i <= 1; ++i) found.push_back(std::nextafter(near, i < 0 ? 0.0 : i > 0 ? 1.0 : near));
        }
    }
    mpfr_clears(x, f, d, t, nullptr);
    return found;
}

void printTables() {
    mpfr_t pi, t;
    mpfr_inits2(4000, pi, t, nullptr);
    mpfr_const_pi(pi, MPFR_RNDN);
    const auto words = [&](const char* name, int count) {
        std::printf("%s:", name);
        for (int k = 0; k < count; ++k) {
            mpfr_mul_2ui(t, t, 32, MPFR_RNDN);
            const unsigned long w = mpfr_get_ui(t, MPFR_RNDZ);
            mpfr_sub_ui(t, t, w, MPFR_RNDN);
            std::printf("%s0x%08lx,", k % 8 == 0 ? "\n    " : " ", w);
        }
        std::printf("\n");
    };
    mpfr_ui_div(t, 2, pi, MPFR_RNDN);
    words("2/pi", 52);
    mpfr_div_2ui(t, pi, 1, MPFR_RNDN);
    mpfr_sub_ui(t, t, 1, MPFR_RNDN);
    words("pi/2 - 1", 17);
    mpfr_clears(pi, t, nullptr);
}

// Rows {x, sin x, cos x} from MPFR for the unit test's table: the given arguments, then count
// random ones over the reachable exponents.
void printSample(const std::vector<double>& given, std::uint64_t count) {
    mpfr_t x, y;
    mpfr_inits2(53, x, y, nullptr);
    std::vector<double> all = given;
    std::mt19937_64 random(40);
    for (std::uint64_t i = 0; i < count; ++i) all.push_back(spread(random, -27, 49));
    for (const double a : all) {
        mpfr_set_d(x, a, MPFR_RNDN);
        mpfr_sin(y, x, MPFR_RNDN);
        const double s = mpfr_get_d(y, MPFR_RNDN);
        mpfr_cos(y, x, MPFR_RNDN);
        std::printf("    {%a, %a, %a},\n", a, s, mpfr_get_d(y, MPFR_RNDN));
    }
    mpfr_clears(x, y, nullptr);
}

// The unit test's fingerprint: a hash of MPFR's sine and cosine of count arguments made as the
// test makes them (tests/unit/trig_test.cpp holds the same generator).
std::uint64_t splitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void printFingerprint(std::uint64_t count) {
    mpfr_t x, y;
    mpfr_inits2(53, x, y, nullptr);
    std::uint64_t state = 0;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t r = splitMix(state);
        // Odd ones over the exponents a heading can have, even ones within 2^-2 .. 4.
        const std::uint64_t exponent = (i & 1) != 0 ? 1023 - 27 + (r >> 52) % 76 : 1023 - 2 + (r >> 52) % 4;
        const double a = fromBits((r & (std::uint64_t{1} << 63)) | exponent << 52 | (r & ((std::uint64_t{1} << 52) - 1)));
        mpfr_set_d(x, a, MPFR_RNDN);
        for (const bool cosine : {false, true}) {
            exactCosOrSin(y, x, cosine);
            hash = (hash ^ bitsOf(mpfr_get_d(y, MPFR_RNDN))) * 0x100000001b3ull;
        }
    }
    std::printf("%" PRIu64 " arguments: 0x%016" PRIx64 "\n", count, hash);
    mpfr_clears(x, y, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    long ulps = 1000;
    std::uint64_t randomCount = 10000000;
    std::vector<std::string> recordings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tables") {
            printTables();
            return 0;
        } else if (arg == "--fingerprint" && i + 1 < argc) {
            printFingerprint(std::strtoull(argv[++i], nullptr, 10));
            return 0;
        } else if (arg == "--sample" && i + 1 < argc) {
            const std::uint64_t count = std::strtoull(argv[++i], nullptr, 10);
            std::vector<double> given;
            for (++i; i < argc; ++i) given.push_back(std::strtod(argv[i], nullptr));
            printSample(given, count);
            return 0;
        } else if (arg == "--ulps" && i + 1 < argc) {
            ulps = std::atol(argv[++i]);
        } else if (arg == "--random" && i + 1 < argc) {
            randomCount = std::strtoull(argv[++i], nullptr, 10);
        } else {
            recordings.push_back(arg);
        }
    }

    std::vector<double> headings;
    for (const std::string& path : recordings) appendRecordedHeadings(path, headings);
    std::sort(headings.begin(), headings.end());
    headings.erase(std::unique(headings.begin(), headings.end()), headings.end());
    std::vector<Hard> hardest;
    const auto keep = [&](const Tally& t) { hardest.insert(hardest.end(), t.hardest.begin(), t.hardest.end()); };
    std::uint64_t wrong = 0;

    if (!headings.empty()) {
        // Every double within ulps units of each heading: stepping the bit pattern (across zero
        // by way of the other sign's smallest values).
        const auto width = static_cast<std::uint64_t>(2 * ulps + 1);
        const Tally around = run(headings.size() * width, true, [&](std::uint64_t i) {
            const double h = headings[i / width];
            const auto step = static_cast<std::int64_t>(i % width) - ulps;
            const std::int64_t ordered = bitsOf(h) >> 63 ? -static_cast<std::int64_t>(bitsOf(h) & ~(std::uint64_t{1} << 63))
                                                         : static_cast<std::int64_t>(bitsOf(h));
            const std::int64_t moved = ordered + step;
            return moved < 0 ? fromBits(std::uint64_t{1} << 63 | static_cast<std::uint64_t>(-moved))
                             : fromBits(static_cast<std::uint64_t>(moved));
        });
        char what[120];
        std::snprintf(what, sizeof what, "%zu headings recorded, +-%ld ulps of each", headings.size(), ulps);
        report(what, around);
        keep(around);
        wrong += around.wrong;
    }

    const auto seeded = [](std::uint64_t i, std::uint64_t salt) {
        std::mt19937_64 random(i * 0x9E3779B97F4A7C15ull ^ salt);
        return random;
    };
    const Tally reachable = run(randomCount, true, [&](std::uint64_t i) {
        auto random = seeded(i, 1);
        return spread(random, -27, 49);
    });
    report("random, exponents spread over 2^-27 .. 2^49", reachable);
    keep(reachable);
    wrong += reachable.wrong;

    if (!headings.empty()) {
        const double low = headings.front();
        const double high = headings.back();
        const Tally within = run(randomCount, false, [&](std::uint64_t i) {
            auto random = seeded(i, 2);
            return low + (high - low) * std::uniform_real_distribution<double>(0.0, 1.0)(random);
        });
        char what[120];
        std::snprintf(what, sizeof what, "random, evenly in the recordings' range [%.3f, %.3f]", low, high);
        report(what, within);
        wrong += within.wrong;
    }

    const Tally everything = run(randomCount / 10, false, [&](std::uint64_t i) {
        auto random = seeded(i, 3);
        return spread(random, -1022, 1024);
    });
    report("random, every finite double's exponent", everything);
    wrong += everything.wrong;

    Tally made;
    for (const bool cosine : {false, true}) {
        const std::vector<double> cases = constructedHardCases(cosine);
        Tally one = run(cases.size(), true, [&](std::uint64_t i) { return cases[i]; });
        made.checked += one.checked;
        made.wrong += one.wrong;
        made.systemWrong += one.systemWrong;
        made.hardest.insert(made.hardest.end(), one.hardest.begin(), one.hardest.end());
    }
    report("made near midpoints (small arguments)", made);
    keep(made);
    wrong += made.wrong;

    Tally special;
    Checker checker;
    for (const double x : {0.0, -0.0, 1e-320, -1e-320, 0x1p-26, 0x1.fffffffffffffp-27, 0x1p-27, 0x1.fffffffffffffp-28,
                           0x1.921fb54442d18p-1, 0x1.921fb54442d19p-1, 0x1.921fb54442d18p0, 0x1.921fb54442d18p1,
                           0x1.fffffffffffffp1023, -0x1.fffffffffffffp1023, 0x1p49, 0x1p52, 0x1p53, 0x1p1000,
                           // The double nearest a multiple of pi/2 (within 4.7e-19 of one).
                           0x1.6ac5b262ca1ffp+849, -0x1.6ac5b262ca1ffp+849}) {
        checker.check(x, false, special);
    }
    report("edges (zeros, subnormals, pi/4, pi/2, pi, the largest)", special);
    wrong += special.wrong;

    std::sort(hardest.begin(), hardest.end(), [](const Hard& a, const Hard& b) { return a.distance < b.distance; });
    if (hardest.size() > hardKept) hardest.resize(hardKept);
    std::printf("\nthe hardest found: argument, function, exact result's distance from a midpoint (ulps)\n");
    for (const Hard& h : hardest) {
        std::printf("    {%a, %s, %a},  // %.3g = 2^%.1f\n", h.x, h.cosine ? "true" : "false",
                    h.cosine ? nearestCos(h.x) : nearestSin(h.x), h.distance, std::log2(h.distance));
    }
    std::printf("\n%s\n", wrong == 0 ? "all correctly rounded" : "SOME WRONG");
    return wrong == 0 ? 0 : 1;
}
