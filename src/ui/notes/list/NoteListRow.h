#pragma once

#include "model/NoteRecord.h"
#include "platform/Date.h"

#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

class QPainter;

namespace pinwharf {

struct SchemeColors;

/// The scheme colours of the window `widget` sits in. Views made transparent by a style sheet (the list,
/// the inspector's scroll area) would read as dark themselves, whatever the window shows.
[[nodiscard]] const SchemeColors& noteColors(const QWidget* widget);

/// The capsule of one tag: the tag unchanged on one line; `compact` for smaller type and insets, `subtle`
/// for faint colours. Used by the list rows and the inspector.
struct NoteTagPill {
    QString tag;
    bool compact = false;
    bool subtle = false;

    [[nodiscard]] static QFont font(bool compact);
    /// Left/right and top/bottom insets: 6 and 3 when compact, 8 and 4 otherwise.
    [[nodiscard]] static QSizeF insets(bool compact);
    [[nodiscard]] QSizeF naturalSize() const;
    /// `naturalSize().height()`, which no tag's text changes.
    [[nodiscard]] static qreal naturalHeight(bool compact);
    [[nodiscard]] QColor textColor(const SchemeColors& colors) const;
    [[nodiscard]] QColor fillColor(const SchemeColors& colors) const;
    /// Paints the pill filling `rect`; the text is elided when `rect` is narrower than the natural width.
    void paint(QPainter& painter, const QRectF& rect, const SchemeColors& colors) const;
};

/// The "Agent 记忆" capsule of notes written by an outside agent; it keeps its natural width.
struct AgentMemoryBadge {
    [[nodiscard]] static QString text();
    [[nodiscard]] static QFont font();
    [[nodiscard]] static QSizeF naturalSize();
    static void paint(QPainter& painter, const QPointF& topLeft, const SchemeColors& colors);
};

/// What one note row shows, read from the note and the preview text the list supplies.
struct NoteListRowContent {
    QString title;
    bool isPinned = false;
    /// The preview after `NoteListRow::previewText`, cut to what two lines can show, line breaks as "\n".
    QString preview;
    /// The first three tags, in stored order.
    QStringList tags;
    bool showsAgentBadge = false;
    Date updatedAt;
    qsizetype attachmentCount = 0;

    [[nodiscard]] static NoteListRowContent make(const NoteRecord& note, const QString& preview);
    /// The `preview` member `make` gives for a row titled `displayTitle` (its `title`).
    [[nodiscard]] static QString shownPreview(const QString& preview, const QString& displayTitle);
    friend bool operator==(const NoteListRowContent&, const NoteListRowContent&) = default;
};

/// The row of one note in the notes list: pin mark and title, up to two lines of preview, up to three
/// tags, and a footer with the agent badge, the update date and the attachment count. Painted, never a
/// widget per row; it decodes nothing (the preview is handed in).
class NoteListRow {
public:
    static constexpr qreal kVerticalPadding = 7;
    static constexpr qreal kPinSpacing = 5;
    static constexpr qreal kPreviewSpacing = 4;
    static constexpr qreal kTagsSpacing = 8;
    static constexpr qreal kTagSpacing = 4;
    static constexpr qreal kFooterSpacingAfterTags = 7;
    static constexpr qreal kFooterSpacing = 6;
    static constexpr qreal kFooterItemSpacing = 6;
    static constexpr int kMaximumPreviewLines = 2;
    static constexpr int kShownTagCount = 3;

    /// The title as stored when it has anything besides white space, else "空白随手记" in the app language.
    [[nodiscard]] static QString displayTitle(const NoteRecord& note);
    /// The preview under the title: `preview` without a first line that only repeats the title. When the
    /// first line that is not blank, trimmed, equals `displayTitle` (canonically), the lines after it joined
    /// with "\n" and trimmed; otherwise the whole preview trimmed; "" for blank text.
    /// ("Plan\n\nBuy milk\n", "Plan") → "Buy milk"; ("Other\nx", "Plan") → "Other\nx". Line breaks are LF,
    /// CR LF, CR, VT, FF, NEL, LS and PS.
    [[nodiscard]] static QString previewText(const QString& preview, const QString& displayTitle);
    /// The update date as shown: long date and short time in the app language.
    /// The attachment count as shown (the "%lld" format).
    [[nodiscard]] static QString attachmentCountText(qsizetype count);
    /// How many lines (0, 1 or 2) the preview takes at `width`. Decided from the glyph advances of the first
    /// line's characters, without shaping the text, so a list can measure thousands of rows quickly.
    [[nodiscard]] static int previewLineCount(const QString& preview, qreal width);
    /// The preview's lines at `width` (`previewLineCount` of them), the last elided when text remains.
    [[nodiscard]] static QStringList previewLines(const QString& preview, qreal width);

    /// Where the parts of a row go for a content width; shared by the height and the painting.
    struct Layout {
        qreal height = 0;
        QRectF title;
        int previewLineCount = 0;
        /// Filled when first painted (the height needs only the count).
        QStringList previewLines;
        qreal previewTop = 0;
        qreal tagsTop = 0;
        qreal footerTop = 0;
        qreal footerHeight = 0;
    };
    [[nodiscard]] static Layout layout(const NoteListRowContent& content, qreal width);
    /// The first of `dateTexts` (the longest first) that the footer has room for at `width`, else the last
    /// elided.
    [[nodiscard]] static QString fittedDateText(const NoteListRowContent& content, qreal width,
                                                const QStringList& dateTexts);

    /// Paints the row into `rect` (its content area; the list adds its own insets). `dateText` is
    /// the formatted `content.updatedAt` (see `fittedDateText`), passed in so a list can keep the formatted
    /// dates; the preview lines are
    /// the layout's, or worked out here when it has none.
    static void paint(QPainter& painter, const QRectF& rect, const NoteListRowContent& content, const Layout& layout,
                      const SchemeColors& colors, const QString& dateText);
};

} // namespace pinwharf
