#pragma once

#include "ui/memory/review/MemoryReviewEntry.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <optional>

class QTextDocument;

namespace pinwharf {

namespace memory_review_summary {

/// The scheme of the links this code makes inside a period summary.
inline constexpr char16_t kCitationScheme[] = u"pinwharf-review";

/// One run of a linked summary: plain text, or a "[N]" marker (brackets included) that cites note N.
struct SummaryRun {
    QString text;
    std::optional<qint64> citation;

    friend bool operator==(const SummaryRun&, const SummaryRun&) = default;
};

/// `text` cut into runs: every "[N]" whose N is a key of `citations` becomes a cited run; everything between,
/// unknown or unparsable markers included, stays plain. Each cited run has a plain run before it (possibly
/// empty) and the text ends with a plain run, so "[1]" alone with 1 cited gives "", "[1]", "".
[[nodiscard]] QList<SummaryRun> linkedRuns(const QString& text, const QMap<qint64, MemoryReviewEntry>& citations);
/// The number of distinct cited numbers of `text` that are keys of `citations`.
[[nodiscard]] qsizetype citedReferenceCount(const QString& text, const QMap<qint64, MemoryReviewEntry>& citations);
/// `format` looked up and its "%lld" filled with `count` in the app language's locale, without grouping, as
/// printf does: ("%lld 个引用", 1200) → "1200 个引用".
[[nodiscard]] QString localizedCount(const QString& format, qint64 count);
/// "pinwharf-review://3".
[[nodiscard]] QString citationLink(qint64 number);
/// The number of a link as written, read from the raw text (QUrl would lower-case the scheme and reject
/// "+3"): the exact scheme, "://", then a decimal host with an optional sign. "pinwharf-review://+3" → 3;
/// "PINWHARF-REVIEW://3", "https://3", "pinwharf-review://3a" → none.
[[nodiscard]] std::optional<qint64> citationNumber(const QString& rawLink);

/// How the runs look: plain runs in `body` and `label` with line spacing 5; cited runs bold at 11 px in the
/// citation teal, raised 4 px, each linked to its `citationLink`.
struct SummaryTextStyle {
    QFont body;
    QColor label;

    [[nodiscard]] static QFont citationFont(const QFont& body);
    [[nodiscard]] static QColor citationColor() { return QColor::fromRgbF(0, 0.53f, 0.5f); }
    static constexpr qreal kLineSpacing = 5;
    static constexpr qreal kCitationRaise = 4;
};

/// Replaces `document`'s content with the runs, written through a text cursor (never parsed from HTML).
void writeLinkedSummary(QTextDocument& document, const QList<SummaryRun>& runs, const SummaryTextStyle& style);

} // namespace memory_review_summary

} // namespace pinwharf
