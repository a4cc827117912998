/*
 * Turns symbol names into coloured pixmaps and icons. A request is first looked up in a cache
 * keyed by everything that affects the drawing. On a miss, a name with an SVG body here is wrapped
 * into a document and tinted, and other names go to the design's symbol set. Icons are assembled
 * from the same cached pixmaps, so both entry points share one store.
 */
#include "ui/notes/list/NoteSymbols.h"

#include "ui/design/Icons.h"

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

namespace pinwharf {
namespace {

// 24 × 24 bodies, black, stroked 1.6 wide with round ends like the app's icon set; the colour is applied
// when drawing.
const QHash<QString, QString>& symbolBodies()
{
    // Spliced into the table below by `path`, so it has to be initialised before `bodies`.
    static const QString stroke =
        QStringLiteral(R"( stroke="#000" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round")");
    auto path = [&](const char* d) { return QStringLiteral("<path d=\"%1\"%2/>").arg(QLatin1String(d), stroke); };
    auto filled = [](const char* d) { return QStringLiteral("<path d=\"%1\" fill=\"#000\"/>").arg(QLatin1String(d)); };
    // Filled on the first call and constant afterwards, so later calls cost one lookup and
    // iterators into it stay valid.
    static const QHash<QString, QString> bodies{
        {QStringLiteral("pin"), path("M9 3.5h6l-0.8 5.6 3.3 3.4v1.5h-11v-1.5l3.3-3.4zM12 14v6.5")},
        {QStringLiteral("pin.fill"),
         filled("M8.2 2.7h7.6l-0.9 6.1 3.4 3.5v2.5H5.7v-2.5l3.4-3.5z") + path("M12 14.5v6")},
        {QStringLiteral("paperclip"),
         path("M16.5 7.5l-6.6 6.6a1.8 1.8 0 0 0 2.5 2.5l6.8-6.8a3.6 3.6 0 0 0-5.1-5.1l-7 7a5.3 5.3 0 0 0 7.5 "
              "7.5l5.9-5.9")},
        {QStringLiteral("photo.stack"),
         path("M3.5 9.5a2 2 0 0 1 2-2h10a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-10a2 2 0 0 1-2-2zM7 4.5h11.5a2 2 0 0 1 2 "
              "2v9M3.5 17.5l3.8-3.8 3.2 3.2 2.2-2.2 4.8 4.8")},
        {QStringLiteral("rectangle.stack"),
         path("M3.5 10a2 2 0 0 1 2-2h13a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2zM5.5 5h13M7.5 2.5h9")},
        {QStringLiteral("photo.badge.plus"),
         path("M12.5 5.5h-7a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2v-5.5M3.5 16l4-4 3.5 3.5 2.5-2.5 "
              "4.5 4.5M18.5 2.5v6M15.5 5.5h6")},
        {QStringLiteral("tag"),
         path("M3.5 4.7v6.5c0 0.4 0.2 0.8 0.4 1.1l8.4 8.4c0.6 0.6 1.5 0.6 2.1 0l6.2-6.2c0.6-0.6 0.6-1.5 "
              "0-2.1l-8.4-8.4c-0.3-0.3-0.7-0.4-1.1-0.4H4.7c-0.7 0-1.2 0.5-1.2 1.1zM8.3 7a1.3 1.3 0 1 0 0.01 0")},
        {QStringLiteral("sidebar.right"),
         path("M5.5 4.5h13a2.5 2.5 0 0 1 2.5 2.5v10a2.5 2.5 0 0 1-2.5 2.5h-13A2.5 2.5 0 0 1 3 17V7a2.5 2.5 0 0 1 "
              "2.5-2.5zM14.5 4.5v15M16.5 8h2M16.5 11h2")},
        {QStringLiteral("folder"),
         path("M3.5 7a2 2 0 0 1 2-2h3.8l2 2.5h7.2a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z")},
        {QStringLiteral("folder.badge.plus"),
         path("M3.5 7a2 2 0 0 1 2-2h3.8l2 2.5h7.2a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2zM12 10.5v5.5"
              "M9.25 13.25h5.5")},
        {QStringLiteral("plus"), path("M12 5v14M5 12h14")},
        {QStringLiteral("link"),
         path("M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1")},
    };
    return bodies;
}

QPixmap render(const QString& name, int logicalSize, const QColor& color, qreal dpr)
{
    // Both iterators come from the same static table, which makes the comparison with the end
    // valid.
    const auto body = symbolBodies().constFind(name);
    if (body == symbolBodies().constEnd())
        return symbolPixmap(name, logicalSize, color, dpr);
    const QByteArray svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">%1</svg>)")
                               .arg(*body)
                               .toUtf8();
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    return tintedSvgPixmap(renderer, logicalSize, color, dpr);
}

} // namespace

QPixmap noteSymbolPixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    // An empty or negative size has nothing to draw and returns before it can take up a cache
    // entry.
    if (logicalSize <= 0)
        return {};
    // GUI thread only, like every painter of these symbols.
    static QHash<QString, QPixmap> cache;
    // The colour is written in hex with its alpha, so two opacities of one colour get separate
    // entries. Opaque black "tag" at size 18 and ratio 2 gives "tag|18|ff000000|2".
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(name)
                            .arg(logicalSize)
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // The size is tested before inserting, so the cache peaks at 513 entries and the next miss
    // empties it. Pixmaps already handed out survive, since QPixmap shares its data by reference
    // count.
    if (cache.size() > 512)
        cache.clear();
    const QPixmap pixmap = render(name, logicalSize, color, devicePixelRatio);
    // A null result is stored too, so an unknown name is not looked up and rendered again on the
    // next paint.
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon noteSymbolIcon(const QString& name, const QColor& color)
{
    // Three sizes at two pixel ratios make six pixmaps, from which QIcon picks the closest match
    // for the size and screen asked for.
    QIcon icon;
    for (int size : {16, 24, 32})
        for (qreal dpr : {1.0, 2.0})
            icon.addPixmap(noteSymbolPixmap(name, size, color, dpr));
    return icon;
}

} // namespace pinwharf
