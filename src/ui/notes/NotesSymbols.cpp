/*
 * Turns a symbol name into a coloured pixmap or icon. A name with a design resource goes to
 * `symbolPixmap`; another is looked up in a table of SVG fragments, wrapped into a whole SVG
 * document, rendered and tinted. The icon function runs that same path at several sizes and
 * collects what comes back. The table is the only state here and does not change once it is built.
 */
#include "ui/notes/NotesSymbols.h"

#include "ui/design/Icons.h"

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

namespace pinwharf {

namespace {

// 24 × 24 outlines in black; the colour is applied when drawing.
const QHash<QString, QByteArray>& drawings()
{
    // Built on the first call and kept for the life of the program, so the returned reference and
    // iterators into it stay valid.
    static const QHash<QString, QByteArray> table = [] {
        // The leading space matters: `path` puts this text right behind the closing quote of the
        // `d` attribute.
        const QByteArray stroke = R"( stroke="#000" stroke-width="1.7" fill="none" stroke-linecap="round" stroke-linejoin="round")";
        auto path = [&](const char* d) -> QByteArray { return QByteArray("<path d=\"") + d + "\"" + stroke + "/>"; };
        QHash<QString, QByteArray> t;
        t.insert(QStringLiteral("line.3.horizontal.decrease"), path("M4 7h16M7 12h10M10 17h4"));
        t.insert(QStringLiteral("square.and.pencil"),
                 path("M11 4.5H6.5a2 2 0 0 0-2 2v11a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2V13")
                     + path("M17.6 3.6a1.9 1.9 0 0 1 2.7 2.7L12.5 14l-3.4.8.8-3.4z"));
        t.insert(QStringLiteral("checkmark.square"),
                 path("M6.5 4.5h11a2 2 0 0 1 2 2v11a2 2 0 0 1-2 2h-11a2 2 0 0 1-2-2v-11a2 2 0 0 1 2-2z")
                     + path("M8.5 12.2l2.4 2.4 4.8-5.2"));
        t.insert(QStringLiteral("xmark"), path("M6.5 6.5l11 11M17.5 6.5l-11 11"));
        t.insert(QStringLiteral("checkmark"), path("M5 12.5l4.5 4.5L19 7.5"));
        // Two half circles, from (12, 3.5) down to (12, 20.5) and back, because a single SVG arc
        // whose end is its start draws nothing.
        t.insert(QStringLiteral("circle"), path("M12 3.5a8.5 8.5 0 1 0 0 17a8.5 8.5 0 1 0 0-17z"));
        t.insert(QStringLiteral("checkmark.circle"),
                 path("M12 3.5a8.5 8.5 0 1 0 0 17a8.5 8.5 0 1 0 0-17z") + path("M8.2 12.3l2.6 2.6 5-5.4"));
        // With the even-odd rule the tick, lying inside the circle, counts as outside and stays a
        // transparent hole. Tinting therefore colours the disc and lets the background show
        // through the tick.
        t.insert(QStringLiteral("checkmark.circle.fill"),
                 QByteArray(R"(<path fill-rule="evenodd" fill="#000" d="M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18zM16.6 9.6l-5.7 6.1-3.5-3.5 1.2-1.2 2.3 2.3 4.5-4.9z"/>)"));
        // The second path is a line only 0.01 long: its round caps make it a dot about 1.7 units
        // wide, the hole of the tag.
        t.insert(QStringLiteral("tag"),
                 path("M3.8 12.2V5.3a1.5 1.5 0 0 1 1.5-1.5h6.9l8 8a1.5 1.5 0 0 1 0 2.1l-6.2 6.2a1.5 1.5 0 0 1-2.1 0z")
                     + path("M8.3 8.3h.01"));
        t.insert(QStringLiteral("doc.on.doc"),
                 path("M9 8.5h8.5a1.5 1.5 0 0 1 1.5 1.5v9a1.5 1.5 0 0 1-1.5 1.5H9A1.5 1.5 0 0 1 7.5 19v-9A1.5 1.5 0 0 1 9 8.5z")
                     + path("M16.5 8.5V5a1.5 1.5 0 0 0-1.5-1.5H6.5A1.5 1.5 0 0 0 5 5v9a1.5 1.5 0 0 0 1.5 1.5h1"));
        t.insert(QStringLiteral("pin"),
                 path("M9 3.5h6M10 3.5v6l-3 3.5h10l-3-3.5v-6M12 13v7.5"));
        t.insert(QStringLiteral("pin.fill"),
                 QByteArray(R"(<path fill="#000" d="M8.5 2.8h7v1.5h-1v5.1l3.2 3.8v1.3h-4.9v6.9l-.8.8-.8-.8v-6.9H6.3v-1.3l3.2-3.8V4.3h-1z"/>)"));
        t.insert(QStringLiteral("pin.slash"),
                 path("M9 3.5h6M10 3.5v6l-3 3.5h10l-3-3.5v-6M12 13v7.5") + path("M4 4l16 16"));
        t.insert(QStringLiteral("folder.badge.plus"),
                 path("M3.5 7a1.5 1.5 0 0 1 1.5-1.5h4l2 2h8a1.5 1.5 0 0 1 1.5 1.5v8.5A1.5 1.5 0 0 1 19 19H5a1.5 1.5 0 0 1-1.5-1.5z")
                     + path("M12 10.5v5.5M9.25 13.25h5.5"));
        t.insert(QStringLiteral("paperclip"),
                 path("M16.5 7.5l-7.2 7.2a1.8 1.8 0 0 0 2.5 2.5l7.4-7.4a3.5 3.5 0 0 0-5-5L6.8 12.2a5.2 5.2 0 0 0 7.4 7.4l6-6"));
        t.insert(QStringLiteral("sidebar.right"),
                 path("M5 4.5h14a1.5 1.5 0 0 1 1.5 1.5v12a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 18V6A1.5 1.5 0 0 1 5 4.5zM15 4.5v15"));
        return t;
    }();
    return table;
}

} // namespace

QPixmap notesSymbolPixmap(const QString& symbolName, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    // The design's icon wins, so a table entry with the same name is not used while that resource
    // exists.
    if (!symbolResourcePath(symbolName).isEmpty())
        return symbolPixmap(symbolName, logicalSize, color, devicePixelRatio);
    const auto it = drawings().constFind(symbolName);
    if (it == drawings().constEnd() || logicalSize <= 0)
        return {};
    // The fragments are bare `path` elements; the root element makes them a document, and its view
    // box maps their 24 × 24 coordinates onto the requested size.
    QSvgRenderer renderer(QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)") + *it
                          + "</svg>");
    if (!renderer.isValid())
        return {};
    return tintedSvgPixmap(renderer, logicalSize, color, devicePixelRatio, true);
}

// Renders up to six pixmaps: 16, 24 and 32, each at ratios 1 and 2. A name found in neither source
// adds none, which leaves the icon null.
QIcon notesSymbolIcon(const QString& symbolName, const QColor& color)
{
    QIcon icon;
    for (int size : {16, 24, 32})
        for (qreal dpr : {1.0, 2.0}) {
            const QPixmap pixmap = notesSymbolPixmap(symbolName, size, color, dpr);
            if (!pixmap.isNull())
                icon.addPixmap(pixmap);
        }
    return icon;
}

} // namespace pinwharf
