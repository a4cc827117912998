#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

/// One query item of a link, fully percent-decoded; no value when the item has no "=".
struct LinkQueryItem {
    QString name;
    std::optional<QString> value;
    friend bool operator==(const LinkQueryItem&, const LinkQueryItem&) = default;
};

/// A link of our scheme broken into the parts the window reads. Scheme and host are taken from the raw text
/// as written (QUrl would lower-case them, and they are matched case-exactly).
struct ParsedAppLink {
    QString host;
    /// None when the link has no query.
    std::optional<QList<LinkQueryItem>> queryItems;

    /// The first item named `name` (exact).
    [[nodiscard]] const LinkQueryItem* firstItem(const QString& name) const;
};

/// "pinwharf://note?id=…" → host "note" and one item. None unless the text starts with exactly "pinwharf://"
/// and names a host.
[[nodiscard]] std::optional<ParsedAppLink> parseAppLink(const QString& raw);

/// What a link asks of the window.
struct AppLinkAction {
    enum class Kind { ignore, openNote, openNotes, mergeGame, stopVoice, capture };
    Kind kind = Kind::ignore;
    /// `openNote` only.
    QUuid noteID;
    /// `capture`: a non-empty text or url value to put into the capture panel.
    std::optional<QString> captureText;
    /// `capture`: "mode" was exactly "voice".
    bool startsVoice = false;
    /// `capture`: the floating panel is shown.
    bool showsPanel = false;
};

/// The link table: hosts "note" (first "id" item, a 36-character UUID in either case), "notes",
/// "merge-game" and "capture". Anything else is `ignore`.
[[nodiscard]] AppLinkAction routeAppLink(const QString& raw);

/// Longest text a link may put into the capture panel, in user-perceived characters.
inline constexpr qsizetype kMaxLinkTextLength = 100000;

/// Cuts `text` to at most `maxCharacters` grapheme clusters; true in `cut` when something was dropped.
[[nodiscard]] QString capLinkText(const QString& text, qsizetype maxCharacters, bool* cut);

} // namespace pinwharf
