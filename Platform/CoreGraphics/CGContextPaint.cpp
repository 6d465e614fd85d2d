// The road from a drawing call to the pixels: clip, masks, alpha, blend
// mode and shadow, and the transparency layers drawing can be gathered in.
#include "CGContextInternal.h"
#include "CGImageQt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QPainter::CompositionMode CGBlendModeToQt(CGBlendMode mode)
{
    switch (mode) {
    case kCGBlendModeMultiply:
        return QPainter::CompositionMode_Multiply;
    case kCGBlendModeScreen:
        return QPainter::CompositionMode_Screen;
    case kCGBlendModeOverlay:
        return QPainter::CompositionMode_Overlay;
    case kCGBlendModeDarken:
        return QPainter::CompositionMode_Darken;
    case kCGBlendModeLighten:
        return QPainter::CompositionMode_Lighten;
    case kCGBlendModeColorDodge:
        return QPainter::CompositionMode_ColorDodge;
    case kCGBlendModeColorBurn:
        return QPainter::CompositionMode_ColorBurn;
    case kCGBlendModeSoftLight:
        return QPainter::CompositionMode_SoftLight;
    case kCGBlendModeHardLight:
        return QPainter::CompositionMode_HardLight;
    case kCGBlendModeDifference:
        return QPainter::CompositionMode_Difference;
    case kCGBlendModeExclusion:
        return QPainter::CompositionMode_Exclusion;
    case kCGBlendModeClear:
        return QPainter::CompositionMode_Clear;
    case kCGBlendModeCopy:
        return QPainter::CompositionMode_Source;
    case kCGBlendModeSourceIn:
        return QPainter::CompositionMode_SourceIn;
    case kCGBlendModeSourceOut:
        return QPainter::CompositionMode_SourceOut;
    case kCGBlendModeSourceAtop:
        return QPainter::CompositionMode_SourceAtop;
    case kCGBlendModeDestinationOver:
        return QPainter::CompositionMode_DestinationOver;
    case kCGBlendModeDestinationIn:
        return QPainter::CompositionMode_DestinationIn;
    case kCGBlendModeDestinationOut:
        return QPainter::CompositionMode_DestinationOut;
    case kCGBlendModeDestinationAtop:
        return QPainter::CompositionMode_DestinationAtop;
    case kCGBlendModeXOR:
        return QPainter::CompositionMode_Xor;
    case kCGBlendModePlusLighter:
        return QPainter::CompositionMode_Plus;
    // Hue, saturation, colour, luminosity and plus-darker have no Qt
    // counterpart; they paint normally.
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

namespace {

bool HasShadow(const CGGState& state)
{
    return state.shadow.on && state.shadow.color.alpha > 0;
}

void SetHints(QPainter& painter, const CGContextObject* context)
{
    painter.setRenderHint(QPainter::Antialiasing, CGContextAntialiases(context));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, context->state.interpolation != kCGInterpolationNone);
}

void ApplyClip(QPainter& painter, const CGGState& state, const QTransform& qtToTarget)
{
    painter.setTransform(qtToTarget);
    bool first = true;
    for (const CGClipEntry& entry : state.clips) {
        const Qt::ClipOperation operation = first ? Qt::ReplaceClip : Qt::IntersectClip;
        if (entry.isRect)
            painter.setClipRect(entry.rect, operation);
        else
            painter.setClipPath(entry.path, operation);
        first = false;
    }
    painter.resetTransform();
}

// Qt's raster engine splits a fill of more than about a hundred spans into
// pieces for its thread pool and waits for them. For the sizes drawn here
// (a card is a few hundred rows) handing the pieces over costs more than
// the work, many times more on a virtual machine, so tall paints of one
// span a row (images, rectangles) are made in bands short enough to stay on
// this thread. A band is a clip of whole pixel rows (device space): no
// pixel comes out otherwise. Under a clip of curved edges every band would
// cut the curve again, which costs more than it saves: such paints are
// made whole.
constexpr int kBandRows = 64;

bool ClipsToRectangles(const CGGState& state)
{
    return std::all_of(state.clips.begin(), state.clips.end(), [](const CGClipEntry& entry) { return entry.isRect; });
}

template <typename Paint>
void PaintInBands(QPainter& painter, QRect area, bool banded, const Paint& paint)
{
    area &= QRect(QPoint(0, 0),
                  painter.device() != nullptr ? QSize(painter.device()->width(), painter.device()->height()) : QSize());
    if (!banded || area.height() <= kBandRows + kBandRows / 2) {
        paint();
        return;
    }
    for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
        painter.save();
        painter.resetTransform();
        painter.setClipRect(QRect(area.left(), top, area.width(), std::min(kBandRows, area.bottom() + 1 - top)),
                            Qt::IntersectClip);
        paint();
        painter.restore();
    }
}

// The rows of a filled shape that only upright edges cross, at least two
// rows away from any other edge, any corner and any edge of a rectangular
// clip, come out of the rasterizer alike: each row's coverage is made of
// the same edges at the same places. The longest run of such rows inside
// `area` (rows of the target), shape and clips mapped by `toTarget` (a
// translation); empty when there is none worth copying.
struct RowRun {
    int first = 0, last = -1;
};

constexpr int kShortestCopiedRun = 16;

RowRun StraightRows(const QPainterPath& shape, const std::vector<CGClipEntry>& clips, const QTransform& toTarget,
                    QRect area)
{
    if (toTarget.type() > QTransform::TxTranslate || area.isEmpty())
        return {};
    // Rows where something other than an upright edge passes, as
    // intervals of y (target space).
    std::vector<std::pair<qreal, qreal>> busy;
    const qreal dy = toTarget.dy();
    const auto mark = [&](qreal from, qreal to) {
        busy.emplace_back(std::min(from, to) + dy, std::max(from, to) + dy);
    };
    // A subpath's segments, closed as a fill closes them. An upright
    // line adds nothing of its own; where it meets another upright line
    // going the same way (a side begun half-way down), the two are one.
    struct Segment {
        qreal low, high;
        int upright;  // +1 down, -1 up, 0 not an upright line
    };
    std::vector<Segment> segments;
    const auto closeSubpath = [&] {
        const size_t count = segments.size();
        for (size_t i = 0; i < count; ++i) {
            const Segment& one = segments[i];
            const Segment& next = segments[(i + 1) % count];
            if (one.upright == 0)
                mark(one.low, one.high);
            if (one.upright == 0 || one.upright != next.upright)
                mark(one.upright < 0 ? one.low : one.high, one.upright < 0 ? one.low : one.high);
        }
        segments.clear();
    };
    QPointF current, start;
    const auto lineTo = [&](QPointF to) {
        if (to == current)
            return;
        const int upright = to.x() != current.x() ? 0 : to.y() > current.y() ? 1 : -1;
        segments.push_back(Segment{std::min(current.y(), to.y()), std::max(current.y(), to.y()), upright});
        current = to;
    };
    for (int i = 0, count = shape.elementCount(); i < count; ++i) {
        const QPainterPath::Element element = shape.elementAt(i);
        const QPointF point(element.x, element.y);
        if (element.isMoveTo()) {
            lineTo(start);
            closeSubpath();
            current = start = point;
        } else if (element.isLineTo()) {
            lineTo(point);
        } else if (element.isCurveTo() && i + 2 < count) {
            qreal low = std::min(current.y(), point.y()), high = std::max(current.y(), point.y());
            for (int k = 1; k <= 2; ++k) {
                low = std::min(low, shape.elementAt(i + k).y);
                high = std::max(high, shape.elementAt(i + k).y);
            }
            segments.push_back(Segment{low, high, 0});
            current = QPointF(shape.elementAt(i + 2).x, shape.elementAt(i + 2).y);
            i += 2;
        } else {
            return {};
        }
    }
    lineTo(start);
    closeSubpath();
    for (const CGClipEntry& entry : clips) {
        if (!entry.isRect)
            return {};
        const QRectF rect = entry.rect.normalized();
        mark(rect.top(), rect.top());
        mark(rect.bottom(), rect.bottom());
    }
    // Free rows between the busy intervals, two rows of room each side.
    std::vector<std::pair<int, int>> blocked;
    for (const auto& [from, to] : busy)
        blocked.emplace_back(int(std::floor(from)) - 2, int(std::ceil(to)) + 2);
    std::sort(blocked.begin(), blocked.end());
    RowRun best;
    int next = area.top();
    const auto consider = [&](int first, int last) {
        last = std::min(last, area.bottom());
        if (last - first > best.last - best.first)
            best = RowRun{first, last};
    };
    for (const auto& [from, to] : blocked) {
        if (from > next)
            consider(next, from - 1);
        next = std::max(next, to + 1);
    }
    consider(next, area.bottom());
    if (best.last - best.first + 1 < kShortestCopiedRun)
        return {};
    return best;
}

// Paints a solid shape's fill into `target` over `area` (target pixels):
// the rows of its straight run that lie over rows of the target alike are
// painted once and copied down, the rest through the painter, which is
// the same to the bit as painting the whole. False when there is nothing
// to copy (the caller paints as usual).
template <typename Paint>
bool PaintCopyingStraightRows(QPainter& painter, QImage& target, QRect area, RowRun run, const Paint& paint)
{
    area &= target.rect();
    run.first = std::max(run.first, area.top());
    run.last = std::min(run.last, area.bottom());
    if (run.last - run.first + 1 < kShortestCopiedRun || target.depth() % 8 != 0)
        return false;
    const size_t offset = size_t(area.left()) * size_t(target.depth() / 8);
    const size_t bytes = size_t(area.width()) * size_t(target.depth() / 8);
    // The longest stretch of the run over rows of the target alike.
    RowRun alike{run.first, run.first};
    for (int from = run.first, y = run.first + 1; y <= run.last + 1; ++y) {
        if (y <= run.last &&
            std::memcmp(target.constScanLine(y) + offset, target.constScanLine(y - 1) + offset, bytes) == 0)
            continue;
        if (y - 1 - from > alike.last - alike.first)
            alike = RowRun{from, y - 1};
        from = y;
    }
    if (alike.last - alike.first + 1 < kShortestCopiedRun)
        return false;
    const auto paintRows = [&](int top, int bottom) {
        if (bottom < top)
            return;
        painter.save();
        painter.resetTransform();
        painter.setClipRect(QRect(area.left(), top, area.width(), bottom - top + 1), Qt::IntersectClip);
        paint();
        painter.restore();
    };
    paintRows(area.top(), alike.first);
    paintRows(alike.last + 1, area.bottom());
    const uchar* painted = target.constScanLine(alike.first) + offset;
    for (int y = alike.first + 1; y <= alike.last; ++y)
        std::memcpy(target.scanLine(y) + offset, painted, bytes);
    return true;
}

// Draws a finished buffer (premultiplied ARGB32, Qt pixel space at `at`)
// into the target through clip, masks, alpha and blend mode.
void Composite(CGContextObject* context, QImage buffer, QPoint at, bool clearing)
{
    const CGGState& state = context->state;
    for (const QImage& mask : state.masks) {
        // The mask's part under the buffer; outside the mask's surface
        // nothing is let through.
        QImage window(buffer.size(), QImage::Format_Alpha8);
        window.fill(0);
        {
            QPainter copy(&window);
            copy.setCompositionMode(QPainter::CompositionMode_Source);
            copy.drawImage(QPoint(0, 0), mask, QRect(at, buffer.size()));
        }
        QPainter masking(&buffer);
        masking.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        masking.drawImage(QPoint(0, 0), window);
    }
    const QPoint origin = context->TargetOrigin();
    QPainter painter(&context->Target());
    ApplyClip(painter, state, QTransform::fromTranslate(-origin.x(), -origin.y()));
    if (clearing) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    } else {
        painter.setOpacity(state.alpha);
        painter.setCompositionMode(CGBlendModeToQt(state.blendMode));
    }
    PaintInBands(painter, QRect(at - origin, buffer.size()), ClipsToRectangles(state),
                 [&] { painter.drawImage(at - origin, buffer); });
}

}  // namespace

QRectF CGContextClipBoundsQt(CGContextObject* context)
{
    QRectF bounds = QRectF(context->Target().rect().translated(context->TargetOrigin()));
    for (const CGClipEntry& entry : context->state.clips)
        bounds &= entry.isRect ? entry.rect.normalized() : entry.path.boundingRect();
    return bounds;
}

namespace {

// A painted buffer's alpha with `margin` pixels of room around it, for its
// shadow. Rows equal to the one above are copied.
QImage CoverageOf(const QImage& buffer, int margin)
{
    const int width = buffer.width(), height = buffer.height();
    QImage coverage = CGImageNewPixels(QSize(width + 2 * margin, height + 2 * margin), QImage::Format_Alpha8, true);
    for (int y = 0; y < height; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(buffer.constScanLine(y));
        uchar* out = coverage.scanLine(y + margin) + margin;
        if (y > 0 && std::memcmp(in, buffer.constScanLine(y - 1), size_t(width) * sizeof(QRgb)) == 0) {
            std::memcpy(out, coverage.constScanLine(y + margin - 1) + margin, size_t(width));
            continue;
        }
        for (int x = 0; x < width; ++x)
            out[x] = uchar(qAlpha(in[x]));
    }
    return coverage;
}

// The shadow's colour at each of the 256 coverages.
void TintTable(const CGRGBA& color, QRgb tinted[256])
{
    const float alpha = CGClampUnit(color.alpha);
    const float red = CGClampUnit(color.red) * alpha, green = CGClampUnit(color.green) * alpha,
                blue = CGClampUnit(color.blue) * alpha;
    for (int level = 0; level < 256; ++level) {
        const float a = float(level);
        tinted[level] = qRgba(int(red * a + 0.5f), int(green * a + 0.5f), int(blue * a + 0.5f), int(alpha * a + 0.5f));
    }
}

// The shadow a shape's coverage casts: blurred, in the shadow's colour.
// Rows equal to the one above (a shape's straight sides) are copied.
QImage ShadowOf(const QImage& coverage, double sigma, const CGRGBA& color)
{
    const QImage blurred = CGBlurAlpha(coverage, sigma);
    QRgb tinted[256];
    TintTable(color, tinted);
    QImage shadowImage(blurred.size(), QImage::Format_ARGB32_Premultiplied);
    const int width = blurred.width();
    for (int y = 0; y < blurred.height(); ++y) {
        const uchar* in = blurred.constScanLine(y);
        QRgb* out = reinterpret_cast<QRgb*>(shadowImage.scanLine(y));
        if (y > 0 && std::memcmp(in, blurred.constScanLine(y - 1), size_t(width)) == 0) {
            std::memcpy(out, shadowImage.constScanLine(y - 1), size_t(width) * sizeof(QRgb));
            continue;
        }
        for (int x = 0; x < width; ++x)
            out[x] = tinted[in[x]];
    }
    return shadowImage;
}

// x * a / 255 in each byte of a premultiplied pixel, rounded as Qt's raster
// engine rounds it.
inline QRgb ByteMul(QRgb x, uint a)
{
    quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return QRgb(uint(t) | uint(t >> 24));
}

// A premultiplied pixel over another, as Qt composites an image onto one.
inline QRgb SourceOver(QRgb under, QRgb over)
{
    if (over >= 0xff000000u)
        return over;
    return over == 0 ? under : over + ByteMul(under, qAlpha(~over));
}

// The shadow's colour at each coverage of a row over the pixels under it.
// Without the branches SourceOver takes, the same sum gives the same
// pixel: a clear colour leaves x * 255 / 255 = x, an opaque one x * 0.
void TintedOver(QRgb* out, const uchar* coverage, int width, const QRgb tinted[256])
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
    // Each lane's ByteMul: t = x * a; (t + (t >> 8) + 0x80) >> 8.
    const auto byteMul = [&](__m128i pixels16, __m128i alphas16) {
        __m128i t = _mm_mullo_epi16(pixels16, alphas16);
        t = _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half);
        return _mm_srli_epi16(t, 8);
    };
    for (; x + 4 <= width; x += 4) {
        std::uint32_t levels;
        std::memcpy(&levels, coverage + x, 4);
        if (levels == 0)
            continue;
        const __m128i over = _mm_setr_epi32(int(tinted[coverage[x]]), int(tinted[coverage[x + 1]]),
                                            int(tinted[coverage[x + 2]]), int(tinted[coverage[x + 3]]));
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
        // 255 - alpha of each pixel, in all four 16-bit lanes of its half.
        __m128i inverse = _mm_srli_epi32(_mm_xor_si128(over, _mm_set1_epi32(-1)), 24);
        inverse = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
        const __m128i inverseLow = _mm_unpacklo_epi32(inverse, inverse);
        const __m128i inverseHigh = _mm_unpackhi_epi32(inverse, inverse);
        const __m128i low = byteMul(_mm_unpacklo_epi8(under, zero), inverseLow);
        const __m128i high = byteMul(_mm_unpackhi_epi8(under, zero), inverseHigh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_add_epi8(over, _mm_packus_epi16(low, high)));
    }
#endif
    for (; x < width; ++x) {
        if (coverage[x] != 0)
            out[x] = SourceOver(out[x], tinted[coverage[x]]);
    }
}

// Where a clip of rectangles lets paint through on the target (pixels of
// the target): each rectangle's edges rounded to whole pixels, as Qt's
// raster engine takes a rectangular clip.
QRect RectangularClipOnTarget(const CGGState& state, QPoint origin, QRect target)
{
    QRect area = target;
    for (const CGClipEntry& entry : state.clips) {
        const QRectF rect = entry.rect.normalized().translated(-origin);
        const int left = qRound(rect.left()), top = qRound(rect.top());
        area &= QRect(left, top, qRound(rect.right()) - left, qRound(rect.bottom()) - top);
    }
    return area;
}

// The shadow straight onto the target: the blurred coverage in the
// shadow's colour over each pixel, inside `clip`, to the bit what drawing
// the tinted image would give, without making it.
void BlendShadow(QImage& target, const QImage& blurred, QPoint at, const CGRGBA& color, QRect clip)
{
    const QRect area = QRect(at, blurred.size()) & clip;
    if (area.isEmpty())
        return;
    QRgb tinted[256];
    TintTable(color, tinted);
    const int width = area.width();
    const size_t rowBytes = size_t(width) * sizeof(QRgb);
    // A shadow's straight sides are hundreds of equal rows, and what lies
    // under them is often alike too (a face cleared before its card is
    // drawn): a row equal to the one above, over pixels equal to what that
    // one had, comes out as it did. `before` holds the row above as it was.
    thread_local std::vector<QRgb> before;
    before.resize(size_t(width));
    const uchar* inAbove = nullptr;
    const QRgb* outAbove = nullptr;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* in = blurred.constScanLine(y - at.y()) + (area.left() - at.x());
        QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(y)) + area.left();
        if (inAbove != nullptr && std::memcmp(in, inAbove, size_t(width)) == 0 &&
            std::memcmp(out, before.data(), rowBytes) == 0) {
            std::memcpy(out, outAbove, rowBytes);
            outAbove = out;
            continue;
        }
        std::memcpy(before.data(), out, rowBytes);
        TintedOver(out, in, width, tinted);
        inAbove = in;
        outAbove = out;
    }
}

// The first pixel of a row of coverage that is not zero; `width` when
// none is. Rows above and below a line's glyphs are empty end to end.
int FirstInked(const uchar* row, int width)
{
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
        if (zero != 0xffff)
            return x + __builtin_ctz(unsigned(~zero) & 0xffffu);
    }
#endif
    while (x < width && row[x] == 0)
        ++x;
    return x;
}

// The last pixel of a row that is not zero, of a row that has one.
int LastInked(const uchar* row, int width)
{
    int x = width;
#if defined(__SSE2__)
    for (; x >= 16; x -= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 16));
        const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
        if (zero != 0xffff)
            return x - 16 + (31 - __builtin_clz(unsigned(~zero) & 0xffffu));
    }
#endif
    while (row[x - 1] == 0)
        --x;
    return x - 1;
}

// The part of a small coverage that casts a shadow: its inked pixels and
// `margin` around them (the blur reaches no further; it is zero beyond, and
// the same to the bit within). A text's box leaves room for glyphs reaching
// out of their line, most of which stays empty; blurring only the inked
// part halves the work. A large coverage (a card's body) is inked nearly
// to its edges and is taken whole. An empty rectangle when nothing is inked.
QRect InkedPart(const QImage& coverage, int margin)
{
    if (qint64(coverage.width()) * coverage.height() >= kCGBlurMemoMinimumArea)
        return coverage.rect();
    const int width = coverage.width();
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar* row = coverage.constScanLine(y);
        const int first = FirstInked(row, width);
        if (first == width)
            continue;
        const int last = LastInked(row, width);
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-margin, -margin, margin, margin) & coverage.rect();
}

// The pixels a shadowed paint draws its coverage on, the top left `size`
// of them zero. A small coverage (a line of text, dozens a card) is drawn
// on the thread's scratch image, which keeps its pixels and Qt's paint
// engine from one paint to the next; a large one (a card's body) gets
// pixels of its own, in `own`. Only the top left `size` may be read.
QImage& CoverageCanvas(QSize size, QImage& own)
{
    thread_local QImage scratch;
    const int width = std::max(scratch.width(), size.width()), height = std::max(scratch.height(), size.height());
    // (A long thin coverage after a tall thin one would make a large one.)
    if (qint64(size.width()) * size.height() >= kCGBlurMemoMinimumArea ||
        qint64(width) * height >= 4 * kCGBlurMemoMinimumArea) {
        own = CGImageNewPixels(size, QImage::Format_Alpha8, true);
        return own;
    }
    if (width != scratch.width() || height != scratch.height())
        scratch = QImage(width, height, QImage::Format_Alpha8);
    for (int y = 0; y < size.height(); ++y)
        std::memset(scratch.scanLine(y), 0, size_t(size.width()));
    return scratch;
}

// Whether a shadow (or an image) can go straight onto the target's
// pixels: plain painting (full alpha, normal blending) through rectangles
// only, onto premultiplied ARGB32 pixels.
bool BlendsStraight(CGContextObject* context)
{
    const CGGState& state = context->state;
    return state.alpha == 1 && state.blendMode == kCGBlendModeNormal && state.masks.empty() &&
           ClipsToRectangles(state) && context->Target().format() == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

bool CGContextBlendImageStraight(CGContextObject* context, const QImage& image, QPoint at)
{
    // Qt's blending is vectorised, ours is not: past an icon's size the
    // painter's cost is paid back.
    constexpr qint64 kLargest = 48 * 48;
    const CGGState& state = context->state;
    if (qint64(image.width()) * image.height() > kLargest || HasShadow(state) || !BlendsStraight(context) ||
        image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    QImage& target = context->Target();
    const QPoint origin = context->TargetOrigin();
    const QPoint place = at - origin;
    const QRect area = QRect(place, image.size()) & RectangularClipOnTarget(state, origin, target.rect());
    if (area.isEmpty())
        return true;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y - place.y())) + (area.left() - place.x());
        QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(y)) + area.left();
        for (int x = 0; x < area.width(); ++x)
            out[x] = SourceOver(out[x], in[x]);
    }
    return true;
}

void CGContextPaint(CGContextObject* context, const CGPaintOperation& operation)
{
    const CGGState& state = context->state;
    const bool shadow = HasShadow(state) && !operation.clearing;
    if (!shadow && state.masks.empty()) {
        const QPoint origin = context->TargetOrigin();
        const QTransform toTarget = QTransform::fromTranslate(-origin.x(), -origin.y());
        QPainter painter(&context->Target());
        SetHints(painter, context);
        ApplyClip(painter, state, toTarget);
        if (operation.clearing) {
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
        } else {
            painter.setOpacity(state.alpha);
            painter.setCompositionMode(CGBlendModeToQt(state.blendMode));
        }
        const QRect area = toTarget.mapRect(operation.bounds()).toAlignedRect();
        const auto paint = [&] { operation.paint(painter, toTarget); };
        if (operation.solidShape != nullptr &&
            PaintCopyingStraightRows(painter, context->Target(), area,
                                     StraightRows(*operation.solidShape, state.clips, toTarget, area), paint))
            return;
        PaintInBands(painter, area, operation.rectangular && ClipsToRectangles(state), paint);
        return;
    }

    // Through a buffer of its own: only the part that can show (directly,
    // or through the shadow's offset and blur) is drawn.
    const QRectF visible = CGContextClipBoundsQt(context);
    if (visible.isEmpty())
        return;
    const double sigma = shadow ? state.shadow.blur / 2.0 : 0;
    const int margin = shadow ? int(std::ceil(3 * sigma)) : 0;
    const QPointF shadowOffset = shadow ? QPointF(state.shadow.offset.width, -state.shadow.offset.height) : QPointF();
    QRectF needed = visible;
    if (shadow)
        needed |= visible.translated(-shadowOffset).adjusted(-margin, -margin, margin, margin);
    const QRect area = operation.bounds().intersected(needed).toAlignedRect();
    if (area.isEmpty())
        return;
    if (shadow && state.masks.empty()) {
        // The shape's coverage alone casts the shadow; the shape itself is
        // then painted over it straight onto the target, as without one.
        const QSize coverageSize(area.width() + 2 * margin, area.height() + 2 * margin);
        const QRect coverageRect(QPoint(0, 0), coverageSize);
        QImage own;
        QImage& canvas = CoverageCanvas(coverageSize, own);
        {
            QPainter painter(&canvas);
            SetHints(painter, context);
            const QTransform toCoverage = QTransform::fromTranslate(margin - area.x(), margin - area.y());
            const auto paint = [&] { operation.paint(painter, toCoverage); };
            if (operation.solidShape == nullptr ||
                !PaintCopyingStraightRows(painter, canvas, coverageRect,
                                          StraightRows(*operation.solidShape, {}, toCoverage, coverageRect), paint))
                PaintInBands(painter, coverageRect, operation.rectangular, paint);
        }
        // Scratch pixels are read through a view of their part; the blur
        // keeps no view (what it remembers is large, and never scratch).
        QImage coverage = &canvas == &own ? std::move(own)
                                          : QImage(canvas.constBits(), coverageSize.width(), coverageSize.height(),
                                                   canvas.bytesPerLine(), QImage::Format_Alpha8);
        const QPoint origin = context->TargetOrigin();
        QPoint at = (QPointF(area.topLeft() - QPoint(margin, margin)) + shadowOffset).toPoint() - origin;
        // Only the inked part casts the shadow: a view of it, while `held`
        // keeps the pixels it shows.
        const QImage held = coverage;
        const QRect cast = InkedPart(coverage, margin);
        if (cast.isEmpty()) {
            coverage = QImage();
        } else if (cast != coverage.rect()) {
            coverage = QImage(held.constScanLine(cast.top()) + cast.left(), cast.width(), cast.height(),
                              held.bytesPerLine(), QImage::Format_Alpha8);
            at += cast.topLeft();
        }
        const QTransform toTarget = QTransform::fromTranslate(-origin.x(), -origin.y());
        const bool straight = BlendsStraight(context);
        if (straight && !coverage.isNull())
            BlendShadow(context->Target(), CGBlurAlpha(coverage, sigma), at, state.shadow.color,
                        RectangularClipOnTarget(state, origin, context->Target().rect()));
        QPainter painter(&context->Target());
        SetHints(painter, context);
        ApplyClip(painter, state, toTarget);
        painter.setOpacity(state.alpha);
        painter.setCompositionMode(CGBlendModeToQt(state.blendMode));
        const bool banded = ClipsToRectangles(state);
        if (!straight && !coverage.isNull()) {
            const QImage shadowImage = ShadowOf(coverage, sigma, state.shadow.color);
            PaintInBands(painter, QRect(at, shadowImage.size()), banded, [&] { painter.drawImage(at, shadowImage); });
        }
        const auto paint = [&] { operation.paint(painter, toTarget); };
        if (operation.solidShape != nullptr && banded &&
            PaintCopyingStraightRows(
                painter, context->Target(), area.translated(-origin),
                StraightRows(*operation.solidShape, state.clips, toTarget, area.translated(-origin)), paint))
            return;
        PaintInBands(painter, area.translated(-origin), banded && operation.rectangular, paint);
        return;
    }
    QImage buffer = CGNewSurface(area.size());
    {
        QPainter painter(&buffer);
        SetHints(painter, context);
        PaintInBands(painter, buffer.rect(), operation.rectangular,
                     [&] { operation.paint(painter, QTransform::fromTranslate(-area.x(), -area.y())); });
    }
    if (shadow) {
        const QImage shadowImage = ShadowOf(CoverageOf(buffer, margin), sigma, state.shadow.color);
        const QPointF at = QPointF(area.topLeft() - QPoint(margin, margin)) + shadowOffset;
        Composite(context, shadowImage, at.toPoint(), false);
    }
    Composite(context, buffer, area.topLeft(), operation.clearing);
}

// ---- transparency layers ----

namespace {

// A layer over `area` (Qt pixel space of the base): drawing inside it lands
// on the layer's own pixels, composited at the end.
void BeginLayer(CGContextObject* context, QRect area)
{
    area &= QRect(QPoint(0, 0), context->base->size());
    context->layers.push_back(CGContextObject::Layer{CGNewSurface(area.size()), context->saved.size(), area.topLeft()});
    context->saved.push_back(context->state);
    CGGState& state = context->state;
    state.alpha = 1;
    state.shadow.on = false;
    state.blendMode = kCGBlendModeNormal;
    // The clip and masks are applied once, when the layer is composited:
    // applied inside too, their soft edges would count twice.
    state.clips.clear();
    state.masks.clear();
}

}  // namespace

void CGContextBeginTransparencyLayer(CGContextRef c, CFDictionaryRef)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return;
    BeginLayer(context, QRect(QPoint(0, 0), context->base->size()));
}

// The layer covers the rectangle (user space), as far as the clip lets it
// show: what is drawn outside is cut off. A layer of the part that matters
// instead of the whole surface keeps a small piece on a big window cheap.
void CGContextBeginTransparencyLayerWithRect(CGContextRef c, CGRect rect, CFDictionaryRef)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return;
    const QRectF user(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    const QRectF device = context->UserToQt().mapRect(user.normalized()) & CGContextClipBoundsQt(context);
    BeginLayer(context, device.isEmpty() ? QRect() : device.toAlignedRect());
}

bool CGContextDrawsPlainly(CGContextRef c)
{
    const CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return false;
    const CGGState& state = context->state;
    return state.alpha == 1 && state.blendMode == kCGBlendModeNormal && !HasShadow(state) && state.masks.empty();
}

void CGContextEndTransparencyLayer(CGContextRef c)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr || context->layers.empty())
        return;
    CGContextObject::Layer layer = std::move(context->layers.back());
    context->layers.pop_back();
    context->state = std::move(context->saved[layer.savedDepth]);
    context->saved.resize(layer.savedDepth);

    // Only the part that was drawn on needs compositing.
    const QImage& pixels = layer.image;
    const int width = pixels.width(), height = pixels.height();
    int top = height, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        int first = 0;
        while (first < width && qAlpha(row[first]) == 0)
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        while (qAlpha(row[last]) == 0)
            --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (bottom < 0)
        return;
    const QRect drawn(QPoint(left, top), QPoint(right, bottom));
    const QRect placed = drawn.translated(layer.origin);
    CGPaintOperation operation;
    operation.paint = [&](QPainter& painter, const QTransform& qtToTarget) {
        painter.setTransform(qtToTarget);
        painter.drawImage(placed.topLeft(), pixels, drawn);
    };
    operation.bounds = [&] { return QRectF(placed); };
    operation.rectangular = true;
    CGContextPaint(context, operation);
}
