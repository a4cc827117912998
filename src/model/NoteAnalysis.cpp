/*
 * Turns the note-analysis records and two kinds of suggestion into JSON and back, and derives two
 * texts from them. Each decoder opens a reader on the value, passes on its error if that fails,
 * and otherwise fills a fresh record that goes out through finish. The encoders use the same key
 * names, so a renamed key has to change on both sides. An entity's id rests on shortestDecimal,
 * while shownText also depends on the current app language and system time zone.
 */
#include "model/NoteAnalysis.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"

#include <QtCore/QTimeZone>

#include <charconv>
#include <cmath>

namespace pinwharf {

QString shortestDecimal(double value)
{
    // Zero lies below the 1e-4 bound and would come out as "0e+00", so it is answered here. The
    // sign bit is asked because -0.0 compares equal to 0.0.
    if (value == 0.0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Plain decimals in the range where every integer is exact; exponent form outside it.
    const bool plain = magnitude >= 1e-4 && magnitude < 9007199254740992.0;
    // Without a precision argument, to_chars gives the fewest digits that read back as the same
    // double. Either form needs about two dozen characters at most, so 64 are enough and the error
    // code is not consulted. 9007199254740992 itself is already outside the plain range and
    // becomes "9.007199254740992e+15".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Fixed form leaves a whole number bare: 100 arrives as "100" and leaves as "100.0", while
    // 12.5 stays as it is. Exponent form such as "1e+16" gets no fraction.
    if (plain) {
        if (!text.contains(QLatin1Char('.')))
            text += QStringLiteral(".0");
    }
    return text;
}

QString MemoryEntity::id() const
{
    // The star opens the optional and the arrow is Finite's, reaching the Date inside. A
    // FiniteDate holds neither NaN nor infinity, so the id ends in a plain number.
    const double seconds = date ? (*date)->referenceSeconds() : 0.0;
    return enumToRaw(kind) + QLatin1Char(':') + value + QLatin1Char(':') + shortestDecimal(seconds);
}

Decoded<MemoryEntity> MemoryEntity::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    MemoryEntity e;
    r->required(u"kind", e.kind);
    r->required(u"value", e.value);
    r->optional(u"date", e.date);
    return r->finish(std::move(e));
}

QJsonValue MemoryEntity::toJson() const
{
    return JsonWriter().put(QStringLiteral("kind"), kind).put(QStringLiteral("value"), value).put(QStringLiteral("date"), date).object();
}

Decoded<MemoryAnalysis> MemoryAnalysis::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    MemoryAnalysis a;
    r->required(u"state", a.state);
    r->required(u"summary", a.summary);
    r->required(u"facts", a.facts);
    // Members declared std::optional are read with optional, the rest with required; a new member
    // should keep that pairing.
    r->optional(u"entities", a.entities);
    r->required(u"steps", a.steps);
    r->optional(u"errorMessage", a.errorMessage);
    r->required(u"linkedReminderIDs", a.linkedReminderIDs);
    return r->finish(std::move(a));
}

QJsonValue MemoryAnalysis::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("state"), state)
        .put(QStringLiteral("summary"), summary)
        .put(QStringLiteral("facts"), facts)
        .put(QStringLiteral("entities"), entities)
        .put(QStringLiteral("steps"), steps)
        .put(QStringLiteral("errorMessage"), errorMessage)
        .put(QStringLiteral("linkedReminderIDs"), linkedReminderIDs)
        .object();
}

Decoded<NoteReminderSuggestion> NoteReminderSuggestion::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    NoteReminderSuggestion s;
    r->required(u"displayText", s.displayText);
    r->required(u"title", s.title);
    r->optional(u"dueDate", s.dueDate);
    r->required(u"contentSignature", s.contentSignature);
    return r->finish(std::move(s));
}

QJsonValue NoteReminderSuggestion::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("displayText"), displayText)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("dueDate"), dueDate)
        .put(QStringLiteral("contentSignature"), contentSignature)
        .object();
}

QString NoteReminderSuggestion::shownText() const
{
    // The stored text stays as made; only the app's own wording is said again in today's language.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // Recreates the text in each app language until one equals the stored text. With a due date, a
    // stored "2024年3月5日 14:30" matches on the Chinese pass and comes back as "March 5, 2024 at
    // 2:30 PM" when the app runs in English. The match is exact and uses the present system zone.
    for (const AppLanguage language : AppLanguage::allCases()) {
        const QString madeThen = dueDate
            ? formatLongDateTime(dueDate->value(), DateTextLocale{language.localeIdentifier(), zone})
            : AppLanguage::localizedString(QStringLiteral("AI 识别到待办"), language);
        if (madeThen == displayText)
            return dueDate ? formatLongDateTime(dueDate->value()) : L(QStringLiteral("AI 识别到待办"));
    }
    // No language produced this text, so it is shown unchanged.
    return displayText;
}

Decoded<NoteAIActionSuggestion> NoteAIActionSuggestion::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    NoteAIActionSuggestion s;
    r->required(u"title", s.title);
    r->required(u"contentSignature", s.contentSignature);
    return r->finish(std::move(s));
}

QJsonValue NoteAIActionSuggestion::toJson() const
{
    return JsonWriter().put(QStringLiteral("title"), title).put(QStringLiteral("contentSignature"), contentSignature).object();
}

} // namespace pinwharf
