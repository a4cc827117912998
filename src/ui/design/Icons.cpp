/*
 * Turns dotted symbol names into tinted pixmaps and icons drawn from SVG resources. symbolPixmap()
 * is the centre: it registers the resources on first use, looks the name up in a fixed table, and
 * returns a cached pixmap or has tintedSvgPixmap() render a new one. symbolIcon() calls it for
 * several sizes and pixel ratios. The colour is part of the rendered pixels, so a colour change
 * means asking again, not recolouring a pixmap already handed out. A name missing from the table
 * gives a null pixmap, not an error.
 */
#include "ui/design/Icons.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

// Stays outside the namespace because Q_INIT_RESOURCE declares the resource's generated init
// function where it is used; inside `pinwharf` that declaration would name a different function
// and fail to link. The explicit call matters when the resources sit in a static library, where
// the linker may otherwise drop their registration.
static void initDesignIcons()
{
    // The argument must match the base name of the resource collection, not a path or a symbol
    // name.
    Q_INIT_RESOURCE(icons);
}

namespace pinwharf {

// Only maps a name to a path: it neither checks that the file exists nor registers the resources,
// which symbolPixmap() does before it loads one.
QString symbolResourcePath(const QString& symbolName)
{
    // Built once, on the first call. A new symbol needs its own row, since the path cannot be
    // derived from the name by swapping dots for dashes: "icloud" is stored as cloud.svg and
    // "bell.and.waves.left.and.right" as bell-and-waves.svg. Keys must stay unique, because a
    // later row with the same key would replace the earlier one.
    static const QHash<QString, QString> table{
        {QStringLiteral("arrow.up.circle"), QStringLiteral(":/icons/arrow-up-circle.svg")},
        {QStringLiteral("camera.fill"), QStringLiteral(":/icons/camera-fill.svg")},
        {QStringLiteral("icloud"), QStringLiteral(":/icons/cloud.svg")},
        {QStringLiteral("sun.max"), QStringLiteral(":/icons/sun-max.svg")},
        {QStringLiteral("calendar"), QStringLiteral(":/icons/calendar.svg")},
        {QStringLiteral("checklist"), QStringLiteral(":/icons/checklist.svg")},
        {QStringLiteral("note.text"), QStringLiteral(":/icons/note-text.svg")},
        {QStringLiteral("person.text.rectangle"), QStringLiteral(":/icons/person-text-rectangle.svg")},
        {QStringLiteral("tray.full"), QStringLiteral(":/icons/tray-full.svg")},
        {QStringLiteral("point.3.filled.connected.trianglepath.dotted"), QStringLiteral(":/icons/star-map.svg")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral(":/icons/square-grid-2x2.svg")},
        {QStringLiteral("trash"), QStringLiteral(":/icons/trash.svg")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral(":/icons/square-and-arrow-down.svg")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral(":/icons/square-and-arrow-up.svg")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral(":/icons/checkmark-circle-fill.svg")},
        {QStringLiteral("checkmark.circle"), QStringLiteral(":/icons/checkmark-circle.svg")},
        {QStringLiteral("gearshape"), QStringLiteral(":/icons/gearshape.svg")},
        {QStringLiteral("folder.fill"), QStringLiteral(":/icons/folder-fill.svg")},
        {QStringLiteral("macwindow.on.rectangle"), QStringLiteral(":/icons/macwindow-on-rectangle.svg")},
        {QStringLiteral("magnifyingglass"), QStringLiteral(":/icons/magnifyingglass.svg")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral(":/icons/xmark-circle-fill.svg")},
        {QStringLiteral("sidebar.left"), QStringLiteral(":/icons/sidebar-left.svg")},
        {QStringLiteral("globe"), QStringLiteral(":/icons/globe.svg")},
        {QStringLiteral("chevron.right"), QStringLiteral(":/icons/chevron-right.svg")},
        {QStringLiteral("bubble.left"), QStringLiteral(":/icons/bubble-left.svg")},
        {QStringLiteral("hand.raised"), QStringLiteral(":/icons/hand-raised.svg")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral(":/icons/clock-arrow-circlepath.svg")},
        {QStringLiteral("info.circle"), QStringLiteral(":/icons/info-circle.svg")},
        {QStringLiteral("rectangle.grid.1x2"), QStringLiteral(":/icons/rectangle-grid-1x2.svg")},
        {QStringLiteral("note.text.badge.plus"), QStringLiteral(":/icons/note-text-badge-plus.svg")},
        {QStringLiteral("bell"), QStringLiteral(":/icons/bell.svg")},
        {QStringLiteral("sparkles"), QStringLiteral(":/icons/sparkles.svg")},
        {QStringLiteral("powerplug"), QStringLiteral(":/icons/powerplug.svg")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral(":/icons/arrow-up-arrow-down.svg")},
        {QStringLiteral("key"), QStringLiteral(":/icons/key.svg")},
        {QStringLiteral("checkmark"), QStringLiteral(":/icons/checkmark.svg")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral(":/icons/exclamationmark-circle.svg")},
        {QStringLiteral("pencil"), QStringLiteral(":/icons/pencil.svg")},
        {QStringLiteral("text.magnifyingglass"), QStringLiteral(":/icons/text-magnifyingglass.svg")},
        {QStringLiteral("pin"), QStringLiteral(":/icons/pin.svg")},
        {QStringLiteral("pin.fill"), QStringLiteral(":/icons/pin-fill.svg")},
        {QStringLiteral("return"), QStringLiteral(":/icons/return.svg")},
        {QStringLiteral("tray.full.fill"), QStringLiteral(":/icons/tray-full-fill.svg")},
        {QStringLiteral("photo.badge.checkmark"), QStringLiteral(":/icons/photo-badge-checkmark.svg")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral(":/icons/exclamationmark-triangle-fill.svg")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral(":/icons/exclamationmark-triangle.svg")},
        {QStringLiteral("tray.and.arrow.down.fill"), QStringLiteral(":/icons/tray-and-arrow-down-fill.svg")},
        {QStringLiteral("line.3.horizontal"), QStringLiteral(":/icons/line-3-horizontal.svg")},
        {QStringLiteral("tray"), QStringLiteral(":/icons/tray.svg")},
        {QStringLiteral("text.alignleft"), QStringLiteral(":/icons/text-alignleft.svg")},
        {QStringLiteral("photo"), QStringLiteral(":/icons/photo.svg")},
        {QStringLiteral("doc"), QStringLiteral(":/icons/doc.svg")},
        {QStringLiteral("doc.richtext"), QStringLiteral(":/icons/doc-richtext.svg")},
        {QStringLiteral("tablecells"), QStringLiteral(":/icons/tablecells.svg")},
        {QStringLiteral("film"), QStringLiteral(":/icons/film.svg")},
        {QStringLiteral("doc.zipper"), QStringLiteral(":/icons/doc-zipper.svg")},
        {QStringLiteral("waveform"), QStringLiteral(":/icons/waveform.svg")},
        {QStringLiteral("doc.on.doc"), QStringLiteral(":/icons/doc-on-doc.svg")},
        {QStringLiteral("circle"), QStringLiteral(":/icons/circle.svg")},
        {QStringLiteral("xmark"), QStringLiteral(":/icons/xmark.svg")},
        {QStringLiteral("tray.and.arrow.down"), QStringLiteral(":/icons/tray-and-arrow-down.svg")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral(":/icons/plus-circle-fill.svg")},
        {QStringLiteral("photo.badge.exclamationmark"), QStringLiteral(":/icons/photo-badge-exclamationmark.svg")},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral(":/icons/arrow-up-left-and-arrow-down-right.svg")},
        // Reminders page.
        {QStringLiteral("calendar.badge.plus"), QStringLiteral(":/icons/calendar-badge-plus.svg")},
        {QStringLiteral("stop.fill"), QStringLiteral(":/icons/stop-fill.svg")},
        {QStringLiteral("play.fill"), QStringLiteral(":/icons/play-fill.svg")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral(":/icons/arrow-clockwise.svg")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral(":/icons/ellipsis-circle.svg")},
        {QStringLiteral("clock.fill"), QStringLiteral(":/icons/clock-fill.svg")},
        {QStringLiteral("bell.badge.fill"), QStringLiteral(":/icons/bell-badge-fill.svg")},
        {QStringLiteral("exclamationmark"), QStringLiteral(":/icons/exclamationmark.svg")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral(":/icons/chevron-up-chevron-down.svg")},
        // The schedule page.
        {QStringLiteral("chevron.left"), QStringLiteral(":/icons/chevron-left.svg")},
        {QStringLiteral("plus"), QStringLiteral(":/icons/plus.svg")},
        {QStringLiteral("calendar.badge.checkmark"), QStringLiteral(":/icons/calendar-badge-checkmark.svg")},
        {QStringLiteral("timer"), QStringLiteral(":/icons/timer.svg")},
        // The bold weight of "timer", for the tray.
        {QStringLiteral("timer.bold"), QStringLiteral(":/icons/timer-bold.svg")},
        {QStringLiteral("circle.lefthalf.filled"), QStringLiteral(":/icons/circle-lefthalf-filled.svg")},
        {QStringLiteral("keyboard"), QStringLiteral(":/icons/keyboard.svg")},
        {QStringLiteral("command"), QStringLiteral(":/icons/command.svg")},
        {QStringLiteral("arrow.counterclockwise"), QStringLiteral(":/icons/arrow-counterclockwise.svg")},
        {QStringLiteral("bell.and.waves.left.and.right"), QStringLiteral(":/icons/bell-and-waves.svg")},
        {QStringLiteral("shuffle"), QStringLiteral(":/icons/shuffle.svg")},
        {QStringLiteral("text.bubble"), QStringLiteral(":/icons/text-bubble.svg")},
        {QStringLiteral("folder"), QStringLiteral(":/icons/folder.svg")},
        // The memory review.
        {QStringLiteral("text.badge.checkmark"), QStringLiteral(":/icons/text-badge-checkmark.svg")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral(":/icons/list-bullet-rectangle.svg")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral(":/icons/doc-text-magnifyingglass.svg")},
        {QStringLiteral("arrow.up.right"), QStringLiteral(":/icons/arrow-up-right.svg")},
        {QStringLiteral("lock"), QStringLiteral(":/icons/lock.svg")},
        {QStringLiteral("quote.opening"), QStringLiteral(":/icons/quote-opening.svg")},
        {QStringLiteral("paperclip"), QStringLiteral(":/icons/paperclip.svg")},
        {QStringLiteral("ellipsis"), QStringLiteral(":/icons/ellipsis.svg")},
        {QStringLiteral("photo.on.rectangle"), QStringLiteral(":/icons/photo-on-rectangle.svg")},
        {QStringLiteral("scope"), QStringLiteral(":/icons/scope.svg")},
        {QStringLiteral("location.north.fill"), QStringLiteral(":/icons/location-north-fill.svg")},
        {QStringLiteral("bolt.fill"), QStringLiteral(":/icons/bolt-fill.svg")},
        {QStringLiteral("link"), QStringLiteral(":/icons/link.svg")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral(":/icons/point-3-connected-trianglepath-dotted.svg")},
        {QStringLiteral("exclamationmark.arrow.triangle.2.circlepath"), QStringLiteral(":/icons/exclamationmark-arrow-triangle-2-circlepath.svg")},
        {QStringLiteral("eye"), QStringLiteral(":/icons/eye.svg")},
        {QStringLiteral("rectangle.on.rectangle"), QStringLiteral(":/icons/rectangle-on-rectangle.svg")},
        {QStringLiteral("square.grid.3x3"), QStringLiteral(":/icons/square-grid-3x3.svg")},
        {QStringLiteral("rectangle.stack"), QStringLiteral(":/icons/rectangle-stack.svg")},
        {QStringLiteral("checkmark.seal"), QStringLiteral(":/icons/checkmark-seal.svg")},
        {QStringLiteral("square.stack.3d.up.fill"), QStringLiteral(":/icons/square-stack-3d-up-fill.svg")},
        {QStringLiteral("viewfinder"), QStringLiteral(":/icons/viewfinder.svg")},
        {QStringLiteral("die.face.5"), QStringLiteral(":/icons/die-face-5.svg")},
        {QStringLiteral("square.and.pencil"), QStringLiteral(":/icons/square-and-pencil.svg")},
        {QStringLiteral("theatermasks"), QStringLiteral(":/icons/theatermasks.svg")},
        // The today composer.
        {QStringLiteral("photo.badge.plus"), QStringLiteral(":/icons/photo-badge-plus.svg")},
        {QStringLiteral("mic"), QStringLiteral(":/icons/mic.svg")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral(":/icons/stop-circle-fill.svg")},
        {QStringLiteral("record.circle"), QStringLiteral(":/icons/record-circle.svg")},
        {QStringLiteral("person.fill"), QStringLiteral(":/icons/person-fill.svg")},
        {QStringLiteral("waveform.path.ecg"), QStringLiteral(":/icons/waveform-path-ecg.svg")},
        {QStringLiteral("heart.fill"), QStringLiteral(":/icons/heart-fill.svg")},
        {QStringLiteral("location"), QStringLiteral(":/icons/location.svg")},
        {QStringLiteral("lock.shield"), QStringLiteral(":/icons/lock-shield.svg")},
        {QStringLiteral("trash.fill"), QStringLiteral(":/icons/trash-fill.svg")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral(":/icons/checkmark-seal-fill.svg")},
        {QStringLiteral("arrow.2.squarepath"), QStringLiteral(":/icons/arrow-2-squarepath.svg")},
        // The collection page.
        {QStringLiteral("sparkles.rectangle.stack"), QStringLiteral(":/icons/sparkles-rectangle-stack.svg")},
        {QStringLiteral("folder.badge.minus"), QStringLiteral(":/icons/folder-badge-minus.svg")},
        // The feedback page.
        {QStringLiteral("paperplane.fill"), QStringLiteral(":/icons/paperplane-fill.svg")},
    };
    // An unknown name yields an empty string, which symbolPixmap() takes as the sign that there is
    // nothing to draw.
    return table.value(symbolName);
}

// Checks the name and size first, then the cache, and parses the SVG only on a miss. `logicalSize`
// is the side of a square in device-independent pixels; `devicePixelRatio` decides how many real
// pixels back it. The result is null when the name is unknown, the size is not positive or the SVG
// fails to load.
QPixmap symbolPixmap(const QString& symbolName, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    // The comma expression runs the registration and then yields true, so the static's
    // initialisation makes it happen exactly once, before the first SVG is opened. The value
    // itself is not needed.
    static const bool initialised = (initDesignIcons(), true);
    Q_UNUSED(initialised);
    const QString path = symbolResourcePath(symbolName);
    // Leaving here keeps unknown names and unusable sizes out of the cache, and keeps a zero-sized
    // image from reaching the painter.
    if (path.isEmpty() || logicalSize <= 0)
        return {};
    // Rows and buttons ask on every paint; parsing the SVG each time would cost more than the paint.
    // GUI thread only, like every painter of these symbols.
    static QHash<QString, QPixmap> cache;
    // The key holds each input that changes the pixels. An opaque colour 336699 for "trash" at
    // size 16 and ratio 2 gives "trash|16|ff336699|2"; the alpha is included, so a translucent
    // tint gets its own entry. Antialiasing is left out because the call below keeps it at its
    // default; if it became a parameter here, it would have to join the key.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(symbolName)
                            .arg(logicalSize)
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    // Returning by value is cheap, since QPixmap shares its data between copies.
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // Bounds the cache by emptying it whole instead of tracking age. The test comes before the
    // insert, so the cache can hold 513 entries; the next miss clears it and starts again with
    // one. Pixmaps already handed out share their own data and survive the clearing.
    if (cache.size() > 512)
        cache.clear();
    QSvgRenderer renderer(path);
    // A failed load is not cached, so the next request for the symbol parses the file again.
    if (!renderer.isValid())
        return {};
    QPixmap pixmap = tintedSvgPixmap(renderer, logicalSize, color, devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

// Renders one square pixmap from an SVG the caller has already loaded; the renderer is used only
// during the call. Nothing is cached or checked here, so the caller must pass a valid renderer and
// a positive size. The SVG's own colours are lost: only its coverage survives, which suits
// single-colour symbols.
QPixmap tintedSvgPixmap(QSvgRenderer& renderer, int logicalSize, const QColor& color, qreal devicePixelRatio,
                        bool antialiased)
{
    // Rounds to whole pixels for fractional ratios: 16 at 1.25 gives 20, and 17 at 1.5 gives 25.5,
    // hence 26.
    const int px = qRound(logicalSize * devicePixelRatio);
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. They must start transparent, because the tinting below
    // colours whatever has alpha, and leftovers would show up around the symbol.
    image.fill(Qt::transparent);
    {
        // The braces end the painter before the image is converted, so its drawing is finished by
        // then.
        QPainter p(&image);
        if (antialiased)
            p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, px, px));
        // The SVGs are drawn in black; keep their shape and paint it in the wanted colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the colour by the alpha already in the image. A half-covered edge
        // pixel becomes the colour at half strength, empty pixels stay empty, and a translucent
        // colour makes the whole symbol translucent.
        p.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Without the ratio, a 32-pixel image made for size 16 at ratio 2 would be drawn twice as
    // large as asked.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// Bundles ready-made pixmaps so QIcon can choose one close to the requested size instead of
// scaling a single image. The colour is fixed at this point, so the icon has to be built again
// when the colours change. For an unknown symbol the null pixmaps are ignored by QIcon and the
// icon stays null.
QIcon symbolIcon(const QString& symbolName, const QColor& color)
{
    QIcon icon;
    // The six combinations give images of 16, 32, 24, 48, 32 and 64 pixels. The two of 32 differ
    // in their ratio: one stands for size 16 on a doubled screen, the other for size 32 on a plain
    // one.
    for (int size : {16, 24, 32})
        for (qreal dpr : {1.0, 2.0})
            icon.addPixmap(symbolPixmap(symbolName, size, color, dpr));
    return icon;
}

} // namespace pinwharf
