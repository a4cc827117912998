#pragma once

#include "ui/starmap/ConnectionsGraphModel.h"
#include "ui/starmap/StarLooks.h"

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtGui/QTransform>

class QPainter;

namespace pinwharf {

/// What one frame of the map draws from.
struct StarMapFrame {
    const ConnectionGraphLayout& layout;
    const ConnectionsGraphState& state;
    const GraphLineStyleSnapshot& lineStyles;
    /// The clock's monotonic time (flights).
    double monotonic = 0;
    /// Seconds since 2001 for the filaments; 0 holds them still.
    double filamentTime = 0;
    bool reduceTransparency = false;
    /// A running line cross-fade and its eased progress. The lines are then its two ends' pictures mixed, which
    /// is what drawing the interpolated styles gives wherever lines don't cross, and each end is drawn once.
    const GraphLineTransition* lineTransition = nullptr;
    double lineTransitionProgress = 0;
    /// The map's drawn camera.
    double scale = 1;
    QSizeF offset;
    /// The stars' looks on their way to the state's; null draws the state's own.
    const StarLookSnapshot* looks = nullptr;
};

/// Draws the sky in its layer order: starfield, orbit rings, nebula clouds and filaments, relationship lines,
/// tethers and the flight, topic stars, note stars and candidate capsules. Blurred clouds, glyph sprites and the
/// starfield with its rings are cached; call `layoutChanged` when the layout is replaced.
class StarMapPainter {
public:
    StarMapPainter();
    ~StarMapPainter();

    /// Canvas → viewport: translate(w/2 + offX, h/2 + offY) · scale(s) · translate(−500, −500).
    [[nodiscard]] static QTransform canvasTransform(QSizeF viewport, double scale, QSizeF offset);

    /// Paints the whole map into `painter` (viewport coordinates, `viewport` large).
    void paint(QPainter& painter, QSizeF viewport, double devicePixelRatio, const StarMapFrame& frame);
    /// The part of the viewport the filaments cover (to repaint only that), in viewport coordinates.
    [[nodiscard]] QRectF nebulaBounds(QSizeF viewport, const StarMapFrame& frame) const;
    void layoutChanged();
    /// Starts drawing the lines a cross-fade in `frame` ends on, off this thread, so that no frame waits for
    /// them; until they are done the fade is painted at its start.
    void prepareLines(QSizeF viewport, double dpr, const StarMapFrame& frame);
    [[nodiscard]] bool hasLinesInPreparation() const;
    /// Waits for the lines being drawn ahead (tests and benches).
    void finishPreparedLines();

    /// The pieces, in canvas coordinates on a painter already transformed (used by the tests and the bench).
    static void drawStarfield(QPainter& painter);
    static void drawOrbitRings(QPainter& painter, const ConnectionGraphLayout& layout);
    /// Relationship lines and tethers into a premultiplied device image; `toDevice` maps canvas points to its
    /// pixels, `pixelsPerUnit` is its scale.
    static void drawConnections(QImage& target, const QTransform& toDevice, double pixelsPerUnit,
                                const StarMapFrame& frame);
    /// The trail, destination ring and ship of the running flight.
    static void drawJourneyFlight(QPainter& painter, const StarMapFrame& frame);
    static void drawFlightDestinationMarker(QPainter& painter, QPointF target, double progress);
    /// The pixel ship centred on (x, y), nose along `heading`; the flicker pixel only when `flicker` is 1.
    static void drawJourneyShip(QPainter& painter, QPointF position, double heading, int flicker);
    static void drawNoteStarGlyph(QPainter& painter, QPointF centre, const QList<QColor>& colors, double diameter,
                                  const QColor& strokeColor, double strokeWidth);
    static void drawTopicStarGlyph(QPainter& painter, QPointF centre, const TopicNode& topic, bool isSelected);
    /// The glyph grown by `scale` about its centre (1.08 when selected).
    static void drawScaledTopicStarGlyph(QPainter& painter, QPointF centre, const TopicNode& topic, double scale);

private:
    struct Cache;
    void drawBackdrop(QPainter& painter, QSizeF viewport, double dpr, const StarMapFrame& frame);
    void drawClouds(QPainter& painter, double resolution, const StarMapFrame& frame);
    void drawFilaments(QPainter& painter, double resolution, const StarMapFrame& frame);
    static void drawTopicStars(QPainter& painter, const StarMapFrame& frame);
    void drawNoteStars(QImage& target, QSizeF viewport, double dpr, const StarMapFrame& frame);
    static void drawCandidateCapsules(QPainter& painter, const StarMapFrame& frame);
    /// Lines and tethers, then the flight, then topic and note stars; the lines and the stars are each kept in a
    /// device-sized picture while nothing they are drawn from changes (the filament clock repaints beneath them
    /// 15 times a second, a flight moves only the ship and its trail).
    void drawKeptLayers(QPainter& painter, QSizeF viewport, double dpr, const StarMapFrame& frame);
    Cache* m_cache;
};

/// Blurs a premultiplied image in place: three box passes each way, about a Gaussian of `sigma` pixels.
void blurImage(QImage& image, double sigma);

} // namespace pinwharf
