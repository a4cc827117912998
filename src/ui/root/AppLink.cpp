/*
 * Turns a link's raw text into one action for the window. Parsing cuts the text into host and
 * query items, and routing then matches the host and reads the items it needs. Every check that
 * fails returns the default action, `ignore`, so callers need no separate error path.
 */
#include "ui/root/AppLink.h"

#include "platform/Json.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>

namespace pinwharf {

namespace {

// Called on pieces after they are split, so an encoded "%26" or "%3D" stays part of a name or
// value. A "+" stays a plus.
QString decoded(QStringView part)
{
    return QUrl::fromPercentEncoding(part.toUtf8());
}

} // namespace

// The pointer refers into `queryItems`, so it is valid only while this link lives and its list is
// unchanged.
const LinkQueryItem* ParsedAppLink::firstItem(const QString& name) const
{
    if (!queryItems)
        return nullptr;
    for (const auto& item : *queryItems)
        if (item.name == name)
            return &item;
    return nullptr;
}

std::optional<ParsedAppLink> parseAppLink(const QString& raw)
{
    static const QString prefix = QStringLiteral("pinwharf://");
    if (!raw.startsWith(prefix)) // case-sensitive on purpose
        return std::nullopt;
    QStringView rest = QStringView(raw).mid(prefix.size());
    // The fragment goes first, so a "/" or "?" after "#" can't affect the host or the query.
    const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        rest = rest.left(fragment);

    qsizetype authorityEnd = rest.size();
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    QStringView authority = rest.left(authorityEnd);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        authority = authority.left(colon);

    ParsedAppLink link;
    link.host = decoded(authority);
    if (link.host.isEmpty())
        return std::nullopt;

    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        QList<LinkQueryItem> items;
        // A bare "?" gives an empty list rather than none. "a&&b=" gives "a" without a value, an
        // empty name without a value, and "b" with an empty value.
        const QStringView query = rest.mid(question + 1);
        if (!query.isEmpty()) {
            for (QStringView piece : query.split(QLatin1Char('&'))) {
                const qsizetype eq = piece.indexOf(QLatin1Char('='));
                if (eq < 0)
                    items.append({decoded(piece), std::nullopt});
                else
                    items.append({decoded(piece.left(eq)), decoded(piece.mid(eq + 1))});
            }
        }
        link.queryItems = std::move(items);
    }
    return link;
}

AppLinkAction routeAppLink(const QString& raw)
{
    using Kind = AppLinkAction::Kind;
    AppLinkAction action;
    const auto link = parseAppLink(raw);
    if (!link)
        return action;

    if (link->host == QLatin1String("note")) {
        // Only the first "id" counts: if it is unusable, a later one isn't tried.
        const LinkQueryItem* id = link->firstItem(QStringLiteral("id"));
        if (!id || !id->value)
            return action;
        const auto uuid = parseUuid(*id->value);
        if (!uuid)
            return action;
        action.kind = Kind::openNote;
        action.noteID = *uuid;
        return action;
    }
    if (link->host == QLatin1String("notes")) {
        action.kind = Kind::openNotes;
        return action;
    }
    if (link->host == QLatin1String("merge-game")) {
        action.kind = Kind::mergeGame;
        return action;
    }
    if (link->host != QLatin1String("capture"))
        return action;

    const bool hasItems = link->queryItems && !link->queryItems->isEmpty();
    if (hasItems) {
        // Checked before the other items, so a stop request wins over any text or mode in the same
        // link.
        const LinkQueryItem* command = link->firstItem(QStringLiteral("action"));
        if (command && command->value == QStringLiteral("stop-voice")) {
            action.kind = Kind::stopVoice;
            return action;
        }
    }
    action.kind = Kind::capture;
    if (!hasItems) {
        action.showsPanel = true;
        return action;
    }
    const LinkQueryItem* mode = link->firstItem(QStringLiteral("mode"));
    // The first "text" or "url" item settles the matter even when empty: "text=&url=x" captures
    // nothing.
    for (const auto& item : *link->queryItems) {
        if (item.name == QLatin1String("text") || item.name == QLatin1String("url")) {
            if (item.value && !item.value->isEmpty())
                action.captureText = *item.value;
            break;
        }
    }
    action.startsVoice = mode && mode->value == QStringLiteral("voice");
    // The panel stays hidden only for voice without text: "mode=voice" starts voice alone, while
    // "mode=voice&text=hi" does both.
    action.showsPanel = action.captureText.has_value() || !action.startsVoice;
    return action;
}

QString capLinkText(const QString& text, qsizetype maxCharacters, bool* cut)
{
    *cut = false;
    if (text.size() <= maxCharacters)
        return text; // never more graphemes than UTF-16 units
    // Cutting at grapheme boundaries keeps surrogate pairs and combining marks whole. With a limit
    // of 2, "abc" becomes "ab" and sets `cut`; a longer string of exactly two graphemes comes back
    // unchanged.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count == maxCharacters) {
            const qsizetype end = finder.position();
            if (end < text.size()) {
                *cut = true;
                return text.left(end);
            }
            break;
        }
    }
    return text;
}

} // namespace pinwharf
