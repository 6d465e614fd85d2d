// The current path, and painting and clipping with it.
#include "CGContextInternal.h"

#include <CoreGraphics/CGPath.h>

#include <QPainterPathStroker>

#include <cmath>

namespace {

// Each call wraps the context's stored path in a fresh builder using the transform in effect right
// now. The path itself is kept in Qt space, so a CTM change between calls affects only the
// segments added after it.
CGPathBuilder Builder(CGContextObject* context)
{
    return CGPathBuilder(context->path, context->UserToQt());
}

// Whether the path is one rectangle with edges along the pixel axes: a
// move and four lines, each corner a corner of its bounds, each edge
// horizontal or vertical, in whichever order and direction a transform
// (a flip) left them.
bool IsAxisAlignedRectangle(const QPainterPath& path)
{
    // A move plus four lines is five elements. Example: (0,0)→(10,0)→(10,5)→(0,5)→(0,0). Paths
    // with any other count, such as a bare move or an open three-sided shape, fail here.
    if (path.elementCount() != 5)
        return false;
    const QRectF box = path.boundingRect();
    for (int i = 0; i < 5; ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isMoveTo() != (i == 0) || (i > 0 && !element.isLineTo()))
            return false;
        // The coordinates are compared exactly. This works because a rectangle mapped by only a
        // scale or translation keeps its corners equal to the bounds' edges.
        if ((element.x != box.left() && element.x != box.right()) ||
            (element.y != box.top() && element.y != box.bottom()))
            return false;
        if (i > 0) {
            const QPainterPath::Element previous = path.elementAt(i - 1);
            // Each step may change x or y, but not both. This rejects a diagonal that still lands
            // on bounding-box corners, as in (0,0)→(10,5).
            if (element.x != previous.x && element.y != previous.y)
                return false;
        }
    }
    // The fifth point has to close back onto the first. Otherwise four valid edges could still
    // leave the figure open.
    return path.elementAt(4).x == path.elementAt(0).x && path.elementAt(4).y == path.elementAt(0).y;
}

QRectF UserRect(CGRect rect)
{
    // Standardizing turns a negative size into a positive one. Example: origin (10,10) with size
    // (-4,6) becomes origin (6,10) with size (4,6).
    const CGRect r = CGRectStandardize(rect);
    return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

QPen UserPen(const CGGState& state)
{
    // Every value of the pen is in user units. It gets scaled later by the painter's transform,
    // not here.
    QPen pen(CGRGBAToQColor(state.stroke), state.lineWidth);
    pen.setCapStyle(state.lineCap == kCGLineCapRound    ? Qt::RoundCap
                    : state.lineCap == kCGLineCapSquare ? Qt::SquareCap
                                                        : Qt::FlatCap);
    pen.setJoinStyle(state.lineJoin == kCGLineJoinRound   ? Qt::RoundJoin
                     : state.lineJoin == kCGLineJoinBevel ? Qt::BevelJoin
                                                          : Qt::SvgMiterJoin);
    // The platform's limit is the miter's length over the line width; Qt
    // measures from the corner point, half as far.
    pen.setMiterLimit(state.miterLimit / 2);
    // The loop is skipped when the line width is zero, because dividing by it would be undefined.
    // In that case the pen draws solid.
    if (!state.dashes.empty() && state.lineWidth > 0) {
        // Qt counts dashes in line widths, the platform in user units.
        QList<qreal> pattern;
        for (CGFloat length : state.dashes)
            pattern << std::max(qreal(length) / state.lineWidth, 1e-3);
        // Qt needs pairs of on and off lengths. An odd pattern is repeated once, so {3} becomes
        // {3,3}, and {1,2,3} becomes {1,2,3,1,2,3}.
        if (pattern.size() % 2)
            pattern << pattern;
        pen.setDashPattern(pattern);
        // The phase is divided by the same width as the dashes, so it stays in line widths like
        // the pattern.
        pen.setDashOffset(state.dashPhase / state.lineWidth);
    }
    return pen;
}

// The outline a stroke of `path` (user space) covers.
QPainterPath StrokeOutline(const CGGState& state, const QPainterPath& path)
{
    QPainterPathStroker stroker(UserPen(state));
    // The width is kept above zero, so a zero-width line still produces a thin outline instead of
    // nothing.
    stroker.setWidth(std::max(qreal(state.lineWidth), 1e-3));
    return stroker.createStroke(path);
}

void StrokeQtPath(CGContextObject* context, const QPainterPath& path)
{
    // The path arrives in Qt space and is mapped back to user space. The painter then reapplies
    // the user-to-Qt transform, so line width and dashes scale with the CTM just as the shapes do.
    bool invertible = false;
    const QTransform userToQt = context->UserToQt();
    const QTransform qtToUser = userToQt.inverted(&invertible);
    // Nothing is painted for an empty path or for a CTM that cannot be inverted.
    if (!invertible || path.isEmpty())
        return;
    const QPainterPath userPath = qtToUser.map(path);
    const QPen pen = UserPen(context->state);
    CGPaintOperation operation;
    // The lambdas capture locals by reference. They stay valid only because CGContextPaint runs
    // within this call.
    operation.paint = [&](QPainter& painter, const QTransform& qtToTarget) {
        painter.setTransform(userToQt * qtToTarget);
        painter.strokePath(userPath, pen);
    };
    operation.bounds = [&] {
        // The bounds are found by outlining the stroke in user space, mapping the outline to Qt
        // space, and widening it by 2 on each side.
        return userToQt.map(StrokeOutline(context->state, userPath)).boundingRect().adjusted(-2, -2, 2, 2);
    };
    CGContextPaint(context, operation);
}

void AddClipPath(CGContextObject* context, const QPainterPath& path)
{
    CGClipEntry entry;
    // The entry is always a path. Any fill rule has already been applied to `path` by the caller.
    entry.isRect = false;
    entry.path = path;
    context->state.clips.push_back(std::move(entry));
}

void AddClipRect(CGContextObject* context, CGRect rect)
{
    const QTransform userToQt = context->UserToQt();
    CGClipEntry entry;
    // With no transform, a translation, or a scale, a rectangle maps to a rectangle, so a rect
    // entry is enough. This branch leaves isRect at its default. A rotation or shear turns the
    // rectangle into a path instead.
    if (userToQt.type() <= QTransform::TxScale) {
        entry.rect = userToQt.mapRect(UserRect(rect));
    } else {
        entry.isRect = false;
        entry.path.addRect(UserRect(rect));
        entry.path = userToQt.map(entry.path);
    }
    context->state.clips.push_back(std::move(entry));
}

void ConsumePath(CGContextObject* context)
{
    // Resetting to a default CGPathData also clears the current point and the subpath start.
    context->path = CGPathData();
}

}  // namespace

// `path` is in Qt space. A brush, when given, is painted with brushToQt as its own transform.
// Without one, the state's fill color is used.
void CGContextFillQtPath(CGContextObject* context, const QPainterPath& path, const std::optional<QBrush>& brush,
                         const QTransform& brushToQt)
{
    if (path.isEmpty())
        return;
    CGPaintOperation operation;
    operation.paint = [&](QPainter& painter, const QTransform& qtToTarget) {
        // Only the Qt-to-target transform is applied, because the path is already in Qt space.
        painter.setTransform(qtToTarget);
        if (brush) {
            QBrush b = *brush;
            b.setTransform(brushToQt);
            painter.fillPath(path, b);
        } else {
            painter.fillPath(path, CGRGBAToQColor(context->state.fill));
        }
    };
    // The control-point rect encloses every curve, so padding it by 1 on each side covers the
    // filled area.
    operation.bounds = [&] { return path.controlPointRect().adjusted(-1, -1, 1, 1); };
    // A rectangle's path is a move and four lines; anything else is no
    // rectangle and needs no comparison.
    operation.rectangular = IsAxisAlignedRectangle(path);
    // The solid shape points at `path`, which stays valid only for the duration of this call. It
    // is set only for plain color fills.
    if (!brush)
        operation.solidShape = &path;
    CGContextPaint(context, operation);
}

// ---- building the path ----

void CGContextBeginPath(CGContextRef c)
{
    // A null or unknown context is ignored by every building call below.
    if (CGContextObject* context = CGContextObjectOf(c))
        ConsumePath(context);
}

void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y)
{
    if (CGContextObject* context = CGContextObjectOf(c))
        Builder(context).MoveTo(QPointF(x, y));
}

void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y)
{
    if (CGContextObject* context = CGContextObjectOf(c))
        Builder(context).LineTo(QPointF(x, y));
}

void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x,
                              CGFloat y)
{
    if (CGContextObject* context = CGContextObjectOf(c))
        Builder(context).CurveTo(QPointF(cp1x, cp1y), QPointF(cp2x, cp2y), QPointF(x, y));
}

void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y)
{
    if (CGContextObject* context = CGContextObjectOf(c))
        Builder(context).QuadTo(QPointF(cpx, cpy), QPointF(x, y));
}

void CGContextClosePath(CGContextRef c)
{
    if (CGContextObject* context = CGContextObjectOf(c))
        Builder(context).Close();
}

void CGContextAddRect(CGContextRef c, CGRect rect)
{
    if (CGContextObject* context = CGContextObjectOf(c))
        Builder(context).AddRect(UserRect(rect));
}

void CGContextAddRects(CGContextRef c, const CGRect rects[], size_t count)
{
    // A null `rects` adds nothing. Each rect becomes its own subpath.
    for (size_t i = 0; rects && i < count; ++i)
        CGContextAddRect(c, rects[i]);
}

void CGContextAddLines(CGContextRef c, const CGPoint points[], size_t count)
{
    if (points == nullptr || count == 0)
        return;
    // The first point starts a new subpath. With count 1, only a move is added.
    CGContextMoveToPoint(c, points[0].x, points[0].y);
    for (size_t i = 1; i < count; ++i)
        CGContextAddLineToPoint(c, points[i].x, points[i].y);
}

void CGContextAddEllipseInRect(CGContextRef c, CGRect rect)
{
    if (CGContextObject* context = CGContextObjectOf(c))
        Builder(context).AddEllipse(UserRect(rect));
}

void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                     int clockwise)
{
    if (CGContextObject* context = CGContextObjectOf(c))
        Builder(context).AddArc(QPointF(x, y), radius, startAngle, endAngle, clockwise != 0);
}

void CGContextAddArcToPoint(CGContextRef c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius)
{
    if (CGContextObject* context = CGContextObjectOf(c))
        Builder(context).AddArcToPoint(QPointF(x1, y1), QPointF(x2, y2), radius);
}

void CGContextAddPath(CGContextRef c, CGPathRef path)
{
    CGContextObject* context = CGContextObjectOf(c);
    const CGPathData* data = CGPathGetData(path);
    // If either the context or the path data is null, nothing is added.
    if (context && data)
        Builder(context).AddPath(*data);
}

void CGContextReplacePathWithStrokedPath(CGContextRef c)
{
    CGContextObject* context = CGContextObjectOf(c);
    // Only a non-empty path is stroked. The outline is built in user space, so the line width is
    // measured in user units, and then mapped back to Qt space.
    if (context == nullptr || context->path.path.isEmpty())
        return;
    bool invertible = false;
    const QTransform userToQt = context->UserToQt();
    const QTransform qtToUser = userToQt.inverted(&invertible);
    if (!invertible)
        return;
    const QPainterPath outline = StrokeOutline(context->state, qtToUser.map(context->path.path));
    context->path = CGPathData();
    context->path.path = userToQt.map(outline);
    // An empty outline leaves the path with no current point. Otherwise, both the current point
    // and the subpath start become the outline's last position.
    context->path.hasCurrentPoint = !outline.isEmpty();
    context->path.currentPoint = context->path.subpathStart = context->path.path.currentPosition();
}

bool CGContextIsPathEmpty(CGContextRef c)
{
    CGContextObject* context = CGContextObjectOf(c);
    // A null context counts as empty. A lone move is one element, so it is not empty.
    return context == nullptr || context->path.path.elementCount() == 0;
}

CGPoint CGContextGetPathCurrentPoint(CGContextRef c)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return CGPointZero;
    const QPointF p = Builder(context).CurrentUserPoint();
    return CGPointMake(CGFloat(p.x()), CGFloat(p.y()));
}

CGRect CGContextGetPathBoundingBox(CGContextRef c)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr || context->path.path.elementCount() == 0)
        return CGRectNull;
    bool invertible = false;
    const QTransform qtToUser = context->UserToQt().inverted(&invertible);
    if (!invertible)
        return CGRectNull;
    // The box includes curve control points, so it can be larger than the curve itself.
    const QRectF r = qtToUser.map(context->path.path).controlPointRect();
    return CGRectMake(CGFloat(r.x()), CGFloat(r.y()), CGFloat(r.width()), CGFloat(r.height()));
}

bool CGContextPathContainsPoint(CGContextRef c, CGPoint point, CGPathDrawingMode mode)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr || context->path.path.isEmpty())
        return false;
    const QTransform userToQt = context->UserToQt();
    const QPointF p = userToQt.map(QPointF(point.x, point.y));
    const bool evenOdd = mode == kCGPathEOFill || mode == kCGPathEOFillStroke;
    // The fill test maps the point into Qt space. With a fill-and-stroke mode, a hit on the fill
    // alone returns true.
    if (mode != kCGPathStroke && CGPathWithFillRule(context->path.path, evenOdd).contains(p))
        return true;
    if (mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke) {
        bool invertible = false;
        const QTransform qtToUser = userToQt.inverted(&invertible);
        if (invertible)
            return StrokeOutline(context->state, qtToUser.map(context->path.path)).contains(QPointF(point.x, point.y));
    }
    return false;
}

CGPathRef CGContextCopyPath(CGContextRef c)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return nullptr;
    bool invertible = false;
    const QTransform qtToUser = context->UserToQt().inverted(&invertible);
    CGPathData data;
    // If the CTM cannot be inverted, the copy is an empty path, but a new path object is still
    // returned.
    if (invertible) {
        data.path = qtToUser.map(context->path.path);
        data.hasCurrentPoint = context->path.hasCurrentPoint;
        data.currentPoint = qtToUser.map(context->path.currentPoint);
        data.subpathStart = qtToUser.map(context->path.subpathStart);
    }
    return CGPathCreateWithData(std::move(data));
}

// ---- painting ----

void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return;
    // The path is copied and then consumed before painting. This means the current path is cleared
    // even when painting returns early.
    const QPainterPath path = context->path.path;
    ConsumePath(context);
    // The fill runs before the stroke, so the stroke is drawn on top of it. Stroke-only mode never
    // fills.
    if (mode == kCGPathFill || mode == kCGPathFillStroke)
        CGContextFillQtPath(context, CGPathWithFillRule(path, false));
    else if (mode == kCGPathEOFill || mode == kCGPathEOFillStroke)
        CGContextFillQtPath(context, CGPathWithFillRule(path, true));
    if (mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke)
        StrokeQtPath(context, path);
}

void CGContextFillPath(CGContextRef c)
{
    CGContextDrawPath(c, kCGPathFill);
}

void CGContextEOFillPath(CGContextRef c)
{
    CGContextDrawPath(c, kCGPathEOFill);
}

void CGContextStrokePath(CGContextRef c)
{
    CGContextDrawPath(c, kCGPathStroke);
}

void CGContextFillRect(CGContextRef c, CGRect rect)
{
    CGContextFillRects(c, &rect, 1);
}

void CGContextFillRects(CGContextRef c, const CGRect rects[], size_t count)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr || rects == nullptr)
        return;
    // All the rects go into one path, and that path is filled by a single paint operation.
    CGPathData data;
    CGPathBuilder builder(data, context->UserToQt());
    for (size_t i = 0; i < count; ++i)
        builder.AddRect(UserRect(rects[i]));
    CGContextFillQtPath(context, data.path);
}

void CGContextStrokeRect(CGContextRef c, CGRect rect)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return;
    CGPathData data;
    CGPathBuilder(data, context->UserToQt()).AddRect(UserRect(rect));
    StrokeQtPath(context, data.path);
}

void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, CGFloat width)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return;
    // The line width is swapped in just for this one stroke and then restored. CGContextStrokeRect
    // reads it through the context's state.
    const CGFloat old = context->state.lineWidth;
    context->state.lineWidth = width;
    CGContextStrokeRect(c, rect);
    context->state.lineWidth = old;
}

void CGContextFillEllipseInRect(CGContextRef c, CGRect rect)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return;
    CGPathData data;
    CGPathBuilder(data, context->UserToQt()).AddEllipse(UserRect(rect));
    CGContextFillQtPath(context, data.path);
}

void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return;
    CGPathData data;
    CGPathBuilder(data, context->UserToQt()).AddEllipse(UserRect(rect));
    StrokeQtPath(context, data.path);
}

void CGContextStrokeLineSegments(CGContextRef c, const CGPoint points[], size_t count)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr || points == nullptr)
        return;
    CGPathData data;
    CGPathBuilder builder(data, context->UserToQt());
    // Points are taken in pairs. Example: with count 5, the segments are 0–1 and 2–3, and point 4
    // is ignored.
    for (size_t i = 0; i + 1 < count; i += 2) {
        builder.MoveTo(QPointF(points[i].x, points[i].y));
        builder.LineTo(QPointF(points[i + 1].x, points[i + 1].y));
    }
    StrokeQtPath(context, data.path);
}

void CGContextClearRect(CGContextRef c, CGRect rect)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return;
    CGPathData data;
    CGPathBuilder(data, context->UserToQt()).AddRect(UserRect(rect));
    CGPaintOperation operation;
    // The operation is marked as clearing. The filled rectangle supplies its area.
    operation.clearing = true;
    operation.paint = [&](QPainter& painter, const QTransform& qtToTarget) {
        painter.setTransform(qtToTarget);
        painter.fillPath(data.path, Qt::black);
    };
    operation.bounds = [&] { return data.path.controlPointRect().adjusted(-1, -1, 1, 1); };
    operation.rectangular = IsAxisAlignedRectangle(data.path);
    CGContextPaint(context, operation);
}

// ---- clipping ----

void CGContextClip(CGContextRef c)
{
    if (CGContextObject* context = CGContextObjectOf(c)) {
        // The fill rule is built into the clip entry. The current path is consumed afterwards,
        // just as drawing does.
        AddClipPath(context, CGPathWithFillRule(context->path.path, false));
        ConsumePath(context);
    }
}

void CGContextEOClip(CGContextRef c)
{
    if (CGContextObject* context = CGContextObjectOf(c)) {
        AddClipPath(context, CGPathWithFillRule(context->path.path, true));
        ConsumePath(context);
    }
}

void CGContextClipToRect(CGContextRef c, CGRect rect)
{
    if (CGContextObject* context = CGContextObjectOf(c))
        AddClipRect(context, rect);
}

void CGContextClipToRects(CGContextRef c, const CGRect rects[], size_t count)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr || rects == nullptr)
        return;
    // A single rect takes the rect-entry route. Any other count becomes one path entry, so a count
    // of 0 adds an empty path as a clip.
    if (count == 1) {
        AddClipRect(context, rects[0]);
        return;
    }
    CGPathData data;
    CGPathBuilder builder(data, context->UserToQt());
    for (size_t i = 0; i < count; ++i)
        builder.AddRect(UserRect(rects[i]));
    AddClipPath(context, CGPathWithFillRule(data.path, false));
}

CGRect CGContextGetClipBoundingBox(CGContextRef c)
{
    CGContextObject* context = CGContextObjectOf(c);
    if (context == nullptr)
        return CGRectNull;
    // The clip bounds are in Qt space. mapRect gives the axis-aligned box of their image in user
    // space. An empty clip or a CTM that cannot be inverted yields CGRectNull.
    const QRectF bounds = CGContextClipBoundsQt(context);
    bool invertible = false;
    const QTransform qtToUser = context->UserToQt().inverted(&invertible);
    if (bounds.isEmpty() || !invertible)
        return CGRectNull;
    const QRectF r = qtToUser.mapRect(bounds);
    return CGRectMake(CGFloat(r.x()), CGFloat(r.y()), CGFloat(r.width()), CGFloat(r.height()));
}
