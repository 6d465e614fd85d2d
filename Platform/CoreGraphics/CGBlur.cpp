// The Gaussian blur of an alpha map that shadows (and the blur filter) are
// made of, and the large blurs remembered for the next shadow of the same
// shape.
#include "CGContextInternal.h"
#include "CGImageQt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The blur's working rows, kept per thread: a card's rows blur a small
// shadow each, whose buffers cost more to get than to fill. What a large
// blur grew them to is given back when it is done.
struct BlurScratch {
    std::vector<float> across, padded, sums, weights;
    std::vector<const float*> tapSources, sources;
    std::vector<int> run;
    std::vector<char> empty;

    void Trim()
    {
        constexpr size_t kKept = size_t(1) << 16;
        if (across.capacity() > kKept)
            std::vector<float>().swap(across);
        if (run.capacity() > kKept) {
            std::vector<int>().swap(run);
            std::vector<char>().swap(empty);
        }
    }
};

thread_local BlurScratch tBlurScratch;

// out[x] = the sum over i of weights[i] * sources[i][x], added in the
// order of i (0 when there are none): what adding each source's weighted
// row into zeros gives, to the bit, kept in registers instead of stored
// and loaded back once a source.
void WeightedSums(const float* const* sources, const float* weights, size_t count, float* out, size_t width)
{
    size_t x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= width; x += 8) {
        __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
        for (size_t i = 0; i < count; ++i) {
            const __m128 weight = _mm_set1_ps(weights[i]);
            low = _mm_add_ps(low, _mm_mul_ps(weight, _mm_loadu_ps(sources[i] + x)));
            high = _mm_add_ps(high, _mm_mul_ps(weight, _mm_loadu_ps(sources[i] + x + 4)));
        }
        _mm_storeu_ps(out + x, low);
        _mm_storeu_ps(out + x + 4, high);
    }
#endif
    for (; x < width; ++x) {
        float sum = 0;
        for (size_t i = 0; i < count; ++i)
            sum += weights[i] * sources[i][x];
        out[x] = sum;
    }
}

// Blurred sums (0 to 255 and more) to coverage bytes, rounded half up.
void RoundToBytes(const float* sums, uchar* out, size_t width)
{
    size_t x = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f), most = _mm_set1_ps(255.0f);
    for (; x + 8 <= width; x += 8) {
        const __m128i low = _mm_cvttps_epi32(_mm_min_ps(_mm_add_ps(_mm_loadu_ps(sums + x), half), most));
        const __m128i high = _mm_cvttps_epi32(_mm_min_ps(_mm_add_ps(_mm_loadu_ps(sums + x + 4), half), most));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), bytes);
    }
#endif
    for (; x < width; ++x)
        out[x] = uchar(std::min(255.0f, sums[x] + 0.5f));
}

QImage ComputeBlurAlpha(const QImage& alpha, double sigma)
{
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    for (float& weight : kernel)
        weight /= total;

    // Every pixel is the sum of its taps in ascending order, as a plain
    // separable blur makes it. Taps beyond the edges are summed as zeros
    // (adding zero changes no sum), rows that only add zero are skipped and
    // rows equal to the one above are copied, so the result is the same to
    // the bit. Each pixel's running sum stays in a register while its taps
    // are added (WeightedSums), eight pixels at a time.
    const int w = alpha.width(), h = alpha.height();
    const size_t width = size_t(w);
    const size_t taps = kernel.size();
    // The rows blurred across, one per run of equal rows (a tall shape's
    // straight sides are one run): `across` holds the runs' rows, `run`
    // the run of each row. A run of transparent rows adds nothing.
    BlurScratch& scratch = tBlurScratch;
    std::vector<float>& across = scratch.across;
    across.clear();
    std::vector<float>& padded = scratch.padded;
    padded.assign(width + taps - 1, 0.0f);
    std::vector<int>& run = scratch.run;
    run.resize(static_cast<size_t>(h));
    std::vector<char>& empty = scratch.empty;
    empty.resize(static_cast<size_t>(h));
    // Tap i of pixel x across is padded[x + i].
    std::vector<const float*>& tapSources = scratch.tapSources;
    tapSources.clear();
    for (size_t tap = 0; tap < taps; ++tap)
        tapSources.push_back(padded.data() + tap);
    int runs = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* in = alpha.constScanLine(y);
        if (y > 0 && std::memcmp(in, alpha.constScanLine(y - 1), width) == 0) {
            run[size_t(y)] = run[size_t(y - 1)];
            empty[size_t(y)] = empty[size_t(y - 1)];
            continue;
        }
        run[size_t(y)] = runs++;
        across.resize(size_t(runs) * width, 0.0f);
        float* out = &across[size_t(runs - 1) * width];
        empty[size_t(y)] = std::all_of(in, in + width, [](uchar value) { return value == 0; });
        if (empty[size_t(y)])
            continue;
        float* row = padded.data() + radius;
        for (size_t x = 0; x < width; ++x)
            row[x] = in[x];
        WeightedSums(tapSources.data(), kernel.data(), taps, out, width);
    }
    // Down the columns a row at a time; a row whose taps are the same rows
    // as the one above it (inside a run longer than the kernel) is a copy.
    QImage blurred = CGImageNewPixels(QSize(w, h), QImage::Format_Alpha8, false);
    std::vector<float>& sums = scratch.sums;
    sums.resize(width);
    for (int y = 0; y < h; ++y) {
        uchar* out = blurred.scanLine(y);
        if (y - 1 - radius >= 0 && y + radius < h && run[size_t(y - 1 - radius)] == run[size_t(y + radius)]) {
            std::memcpy(out, blurred.constScanLine(y - 1), width);
            continue;
        }
        const int from = std::max(0, y - radius), to = std::min(h - 1, y + radius);
        std::vector<const float*>& sources = scratch.sources;
        std::vector<float>& weights = scratch.weights;
        sources.clear();
        weights.clear();
        for (int k = from; k <= to; ++k) {
            if (empty[size_t(k)])
                continue;
            weights.push_back(kernel[size_t(k - y + radius)]);
            sources.push_back(&across[size_t(run[size_t(k)]) * width]);
        }
        WeightedSums(sources.data(), weights.data(), sources.size(), sums.data(), width);
        RoundToBytes(sums.data(), out, width);
    }
    scratch.Trim();
    return blurred;
}

// The large blurs made last, with what they were made of. A card casts the
// same shadow every time it is drawn again (a typed letter, a new row), and
// cards of one size cast the same one: a blur of those costs a comparison
// of the coverage instead of some sixty taps a pixel. Small ones (the
// shadows of text lines, dozens a card) cost less than keeping them and
// would push the large ones out.
struct BlurMemo {
    QImage source;
    double sigma = 0;
    QImage blurred;
};

std::mutex blurMemoLock;
std::list<BlurMemo> blurMemos;
constexpr size_t kBlurMemoCount = 8;

}  // namespace

QImage CGBlurAlpha(const QImage& alpha, double sigma)
{
    if (sigma < 0.25)
        return alpha;
    if (qint64(alpha.width()) * alpha.height() < kCGBlurMemoMinimumArea)
        return ComputeBlurAlpha(alpha, sigma);
    {
        std::lock_guard<std::mutex> hold(blurMemoLock);
        for (auto memo = blurMemos.begin(); memo != blurMemos.end(); ++memo) {
            if (memo->sigma == sigma && memo->source == alpha) {
                blurMemos.splice(blurMemos.begin(), blurMemos, memo);
                return blurMemos.front().blurred;
            }
        }
    }
    QImage blurred = ComputeBlurAlpha(alpha, sigma);
    std::lock_guard<std::mutex> hold(blurMemoLock);
    // Kept as shared copies: a caller that changes its image afterwards
    // detaches from the one kept here.
    blurMemos.push_front(BlurMemo{alpha, sigma, blurred});
    if (blurMemos.size() > kBlurMemoCount)
        blurMemos.pop_back();
    return blurred;
}
