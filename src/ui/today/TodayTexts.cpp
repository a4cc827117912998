/*
 * Turns notes, reminder and action suggestions, focus sessions and dates into the strings, symbol
 * names and sizes that the widgets draw. Everything here is a free or static function that keeps
 * no state of its own: the result comes from the arguments plus the app's current language, and
 * only the hint lookup reads the store. Fixed texts go through L() first and have their
 * placeholders filled afterwards, so the lookup sees the unfilled pattern. Symbol and kind label
 * both build on the attachment filters and test a note in the same order: article, then voice,
 * then image.
 */
#include "ui/today/TodayTexts.h"

#include "model/DateTexts.h"
#include "model/NoteArticleImport.h"
#include "platform/AppLanguage.h"
#include "platform/Placeholders.h"
#include "storage/NoteStore.h"
#include "storage/WebArticleImportTask.h"

#include <cmath>
#include <limits>

namespace pinwharf {

namespace {

// Digits follow the app language's locale but are not grouped, so 1234 hours reads "1234" and not
// "1,234".
QString todayLocaleNumber(qlonglong value)
{
    QLocale locale = AppLanguage::current().locale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value);
}


} // namespace

std::optional<TodayHint> TodayHint::forSuggestions(const std::optional<NoteReminderSuggestion>& reminder,
                                                   const std::optional<NoteAIActionSuggestion>& action)
{
    // The reminder is tested first, so an action passed along with it is ignored. An empty display
    // text falls back to the title before shownText() is asked.
    if (reminder) {
        const QString shown = reminder->displayText.isEmpty() ? reminder->title : reminder->shownText();
        return TodayHint{fillPlaceholders(L(QStringLiteral("可以加提醒：%@")), {shown}), QStringLiteral("bell")};
    }
    if (action)
        return TodayHint{fillPlaceholders(L(QStringLiteral("AI 识别到能办：%@")), {action->title}),
                         QStringLiteral("sparkles")};
    return std::nullopt;
}

std::optional<TodayHint> TodayHint::forNote(const QUuid& noteID, const NoteStore& store)
{
    const std::optional<NoteReminderSuggestion> reminder = store.pendingReminderSuggestion(noteID);
    // The store is asked for an action only when no reminder is pending.
    if (reminder)
        return forSuggestions(reminder, std::nullopt);
    return forSuggestions(std::nullopt, store.pendingAIActionSuggestion(noteID));
}

QString todayGreeting(int hour, const QString& nickname)
{
    QString text;
    if (hour >= 5 && hour <= 10)
        text = QStringLiteral("早上好");
    else if (hour >= 11 && hour <= 12)
        text = QStringLiteral("中午好");
    else if (hour >= 13 && hour <= 17)
        text = QStringLiteral("下午好");
    else if (hour >= 18 && hour <= 22)
        text = QStringLiteral("晚上好");
    else
        text = QStringLiteral("夜深了");
    const QString greeting = L(text);
    const QString name = nickname.trimmed();
    if (name.isEmpty())
        return greeting;
    return fillPlaceholders(L(QStringLiteral("%@，%@")), {greeting, name});
}

QString todayDateHeader(Date now, const QByteArray& timeZoneID)
{
    const DateTextLocale where{AppLanguage::current().localeIdentifier(), timeZoneID};
    return formatDateTemplate(now, QStringLiteral("MMMMEEEEd"), where);
}

QString todayDateLine(const QString& header, bool weatherEnabled, const std::optional<QString>& weather,
                      const QString& format)
{
    // The order of the tests matters: the optional is checked before it is dereferenced. Weather
    // that is on but not there yet gives the bare header, without a dangling separator.
    if (!weatherEnabled || !weather || weather->isEmpty())
        return header;
    return fillPlaceholders(L(format), {header, *weather});
}

QList<NoteAttachment> todayImageAttachments(const NoteRecord& note)
{
    QList<NoteAttachment> images;
    for (const NoteAttachment& attachment : note.attachments)
        if (attachment.contentType.toLower().startsWith(QLatin1String("image/")))
            images.push_back(attachment);
    return images;
}

std::optional<NoteAttachment> todayAudioAttachment(const NoteRecord& note)
{
    for (const NoteAttachment& attachment : note.attachments)
        if (attachment.contentType.startsWith(QLatin1String("audio")))
            return attachment;
    return std::nullopt;
}

QString todayNodeSymbol(const NoteRecord& note)
{
    // Keep this order in step with todayKindLabel. A web article that also carries pictures or
    // audio is still shown as a link, and a voice note with pictures as a waveform.
    if (note.articleImport)
        return QStringLiteral("link");
    if (note.sourceKind == MemorySourceKind::voice || todayAudioAttachment(note))
        return QStringLiteral("waveform");
    if (!todayImageAttachments(note).isEmpty())
        return note.sourceKind == MemorySourceKind::screenshot ? QStringLiteral("viewfinder") : QStringLiteral("photo");
    return QStringLiteral("note.text");
}

std::optional<QString> todayKindLabel(const NoteRecord& note)
{
    if (note.articleImport) {
        // An article without a known platform gets the generic web page label.
        const std::optional<NoteArticlePlatform>& platform = note.articleImport->platform;
        return L(platform ? articlePlatformLabel(*platform) : QStringLiteral("网页内容"));
    }
    if (note.sourceKind == MemorySourceKind::voice || todayAudioAttachment(note))
        return L(QStringLiteral("语音"));
    if (!todayImageAttachments(note).isEmpty())
        return L(QStringLiteral("图片"));
    return std::nullopt;
}

QString todayNoteTitle(const NoteRecord& note)
{
    const QString title = note.title.trimmed();
    return title.isEmpty() ? L(QStringLiteral("未命名随手记")) : title;
}

QString todayPreviewText(const QString& plainText, const QString& title)
{
    const QString text = plainText.trimmed();
    if (text.isEmpty() || text == title)
        return {};
    // Only one leading title line is dropped. With the title "Plan", the text "Plan\nbuy milk"
    // becomes "buy milk", while "Plans\nbuy milk" stays whole. The line is trimmed before the
    // comparison but `title` is compared as passed.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.first().trimmed() == title)
        lines.removeFirst();
    return lines.join(QLatin1Char('\n')).trimmed();
}

QSizeF todayStripBounds(qsizetype shownImages)
{
    // A single picture gets a wider box. Any other count, zero included, gets the narrow one.
    return shownImages == 1 ? QSizeF(216, 156) : QSizeF(176, 156);
}

QString todayFocusDurationText(double seconds)
{
    // NaN and infinities become 0 here, and the cap of 9.0e15 on the next line keeps the
    // conversion to qlonglong in range. Minutes are cut, not rounded: 119 seconds is 1 minute,
    // 3900 seconds is 65 minutes and reads as 1 hour 5 minutes, and 7200 seconds takes the
    // hours-only form.
    const double clamped = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    const qlonglong minutes = std::max<qlonglong>(1, qlonglong(std::min(clamped / 60.0, 9.0e15)));
    if (minutes < 60)
        return fillPlaceholders(L(QStringLiteral("%lld 分钟")), {todayLocaleNumber(minutes)});
    if (minutes % 60 != 0)
        return fillPlaceholders(L(QStringLiteral("%1$lld 小时 %2$lld 分钟")),
                                {todayLocaleNumber(minutes / 60), todayLocaleNumber(minutes % 60)});
    return fillPlaceholders(L(QStringLiteral("%lld 小时")), {todayLocaleNumber(minutes / 60)});
}

QString todayFocusIntervalText(const ReminderTimerSession& session, bool isActive)
{
    const QString start = formatShortTime(session.startDate);
    // A session that is not active but has no end date also falls through to the "in progress"
    // text.
    if (!isActive && session.endDate)
        return start + QStringLiteral(" \u2013 ") + formatShortTime(*session.endDate);
    return fillPlaceholders(L(QStringLiteral("%@ · 进行中")), {start});
}

double todayFocusElapsedSeconds(const ReminderTimerSession& session, Date now)
{
    const Date end = session.endDate ? Date(*session.endDate) : now;
    return end - Date(session.startDate);
}

QSizeF todayThumbnailDisplaySize(QSizeF bounds, std::optional<QSizeF> image)
{
    if (image && image->width() > 0 && image->height() > 0) {
        // The smaller ratio makes both sides fit. A 480 × 240 picture in 216 × 156 scales by
        // min(0.65, 0.45) = 0.45 to 216 × 108. A 480 × 40 one would be 216 × 18, so its height is
        // raised to 48 and the result no longer has the picture's shape. Small pictures are scaled
        // up.
        const double scale = std::min(bounds.height() / image->height(), bounds.width() / image->width());
        return {std::max(64.0, scale * image->width()), std::max(48.0, scale * image->height())};
    }
    return {std::min(bounds.width(), 176.0), 116.0};
}

std::array<int, kTodayWaveformBars> todayWaveformBars(const QUuid& attachmentID)
{
    const QByteArray bytes = attachmentID.toRfc4122();
    std::array<int, kTodayWaveformBars> bars{};
    quint8 seed = 0;
    for (int i = 0; i < kTodayWaveformBars; ++i) {
        // The bars depend on the id alone, so an attachment looks the same at each drawing. Bars
        // 16 to 21 reuse bytes 0 to 5, but the seed has moved on (80 at bar 16), so they need not
        // repeat the first ones.
        const auto x = quint8(quint8(bytes[i % 16]) ^ seed);
        bars[size_t(i)] = 5 + x % 14;
        seed = quint8(seed + 37);
    }
    return bars;
}

std::optional<QString> todayVoiceDurationText(std::optional<double> seconds)
{
    // The upper limit is checked before the conversion to int below, which would be undefined for
    // a larger value.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    // 0.3 seconds rounds to 0 and is raised to "0:01"; 75.5 rounds to 76 and gives "1:16".
    const int whole = std::max(1, int(std::round(*seconds)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace pinwharf
