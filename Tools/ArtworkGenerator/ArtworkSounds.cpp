// "Sounds/*.wav": the reminder sounds the program ships beside the desktop
// theme's, synthesised here: short, soft, and different enough from each
// other to tell apart in the menu. 16-bit mono PCM at 22050 Hz.
#include "ArtworkPainting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace artwork {

namespace {

constexpr int kRate = 22050;

// One partial: a sine of `frequency` Hz starting at `start` seconds, of
// amplitude `level`, fading with the time constant `decay`.
struct Partial {
    double frequency;
    double start;
    double level;
    double decay;
};

std::vector<int16_t> Synthesise(double seconds, const std::vector<Partial>& partials)
{
    std::vector<double> mix(size_t(seconds * kRate), 0.0);
    for (const Partial& partial : partials) {
        for (size_t i = size_t(partial.start * kRate); i < mix.size(); ++i) {
            const double t = double(i) / kRate - partial.start;
            // A 4 ms rise keeps the start from clicking.
            const double attack = std::min(1.0, t / 0.004);
            mix[i] +=
                partial.level * attack * std::exp(-t / partial.decay) * std::sin(2 * M_PI * partial.frequency * t);
        }
    }
    std::vector<int16_t> samples(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) {
        // The last 10 ms fade out to silence.
        const double tail = std::min(1.0, double(mix.size() - i) / (0.010 * kRate));
        samples[i] = int16_t(std::lround(std::clamp(mix[i] * tail, -1.0, 1.0) * 30000));
    }
    return samples;
}

void Put32(std::ofstream& out, uint32_t value)
{
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    out.write(bytes, 4);
}

void Put16(std::ofstream& out, uint16_t value)
{
    const char bytes[2] = {char(value), char(value >> 8)};
    out.write(bytes, 2);
}

void WriteWave(const std::filesystem::path& folder, const std::string& name, const std::vector<int16_t>& samples)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / (name + ".wav");
    std::ofstream out(path, std::ios::binary);
    const uint32_t data = uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    Put32(out, 36 + data);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, data);
    for (int16_t sample : samples)
        Put16(out, uint16_t(sample));
    if (!out) {
        std::fprintf(stderr, "brindlet-artwork: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

void WriteSounds(const std::filesystem::path& sounds)
{
    // Two bell tones a fifth apart, the second a moment later.
    WriteWave(
        sounds, "Chime",
        Synthesise(
            1.2, {{880, 0, 0.35, 0.35}, {2640, 0, 0.08, 0.12}, {1318.5, 0.16, 0.35, 0.4}, {3955.5, 0.16, 0.06, 0.12}}));
    // A short wooden knock, twice.
    WriteWave(
        sounds, "Knock",
        Synthesise(0.45, {{180, 0, 0.6, 0.03}, {420, 0, 0.3, 0.02}, {180, 0.16, 0.55, 0.03}, {420, 0.16, 0.28, 0.02}}));
    // One bright ping with a long ring.
    WriteWave(sounds, "Ping", Synthesise(1.0, {{1760, 0, 0.4, 0.28}, {3520, 0, 0.1, 0.1}, {5280, 0, 0.04, 0.05}}));
}

}  // namespace artwork
