#pragma once

#include "model/Finite.h"
#include "model/Hashing.h"
#include "model/ReminderRecords.h"
#include "platform/Json.h"

namespace pinwharf {

enum class MemoryAnalysisState { none, processing, review, complete, failed };
enum class MemoryEntityKind { time, location, person };

template <>
struct RawEnumTable<MemoryAnalysisState> {
    static constexpr std::array<RawCase<MemoryAnalysisState>, 5> cases{{
        {MemoryAnalysisState::none, u"none"},
        {MemoryAnalysisState::processing, u"processing"},
        {MemoryAnalysisState::review, u"review"},
        {MemoryAnalysisState::complete, u"complete"},
        {MemoryAnalysisState::failed, u"failed"},
    }};
};
template <>
struct RawEnumTable<MemoryEntityKind> {
    static constexpr std::array<RawCase<MemoryEntityKind>, 3> cases{{
        {MemoryEntityKind::time, u"time"},
        {MemoryEntityKind::location, u"location"},
        {MemoryEntityKind::person, u"person"},
    }};
};

/// A person, place or time named in a note.
struct MemoryEntity {
    MemoryEntityKind kind = MemoryEntityKind::person;
    QString value;
    std::optional<FiniteDate> date;

    /// kind, value and the date's seconds since 2001 as the shortest round-tripping decimal with a fraction,
    /// joined by colons: "person:Ann:0.0" without a date, "person:Ann:12.5" for 12.5 s after the reference.
    [[nodiscard]] QString id() const;

    [[nodiscard]] static Decoded<MemoryEntity> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const MemoryEntity&, const MemoryEntity&) = default;
    friend size_t qHash(const MemoryEntity& e, size_t seed = 0) { return RecordHasher(seed).add(e.kind, e.value, e.date).result(); }
};

/// Shortest decimal that reads back as the same double, always with a fractional part or an exponent:
/// 0.0, 12.5, 100.0, 1e+16, 5e-05.
[[nodiscard]] QString shortestDecimal(double value);

/// The AI analysis of one note.
struct MemoryAnalysis {
    MemoryAnalysisState state = MemoryAnalysisState::none;
    QString summary;
    QStringList facts;
    std::optional<QList<MemoryEntity>> entities;
    QList<ReminderStep> steps;
    std::optional<QString> errorMessage;
    QStringList linkedReminderIDs;

    [[nodiscard]] static Decoded<MemoryAnalysis> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const MemoryAnalysis&, const MemoryAnalysis&) = default;
    friend size_t qHash(const MemoryAnalysis& a, size_t seed = 0)
    {
        return RecordHasher(seed).add(a.state, a.summary, a.facts, a.entities, a.steps, a.errorMessage, a.linkedReminderIDs).result();
    }
};

/// A reminder proposed for a note, waiting for the user.
struct NoteReminderSuggestion {
    QString displayText;
    QString title;
    std::optional<FiniteDate> dueDate;
    QString contentSignature;

    [[nodiscard]] static Decoded<NoteReminderSuggestion> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    /// `displayText` as shown now: when the app made it (the due date in its long form, or "AI 识别到待办"
    /// without one) in any of its languages, that text in the current app language; anything else as stored.
    [[nodiscard]] QString shownText() const;

    friend bool operator==(const NoteReminderSuggestion&, const NoteReminderSuggestion&) = default;
    friend size_t qHash(const NoteReminderSuggestion& s, size_t seed = 0)
    {
        return RecordHasher(seed).add(s.displayText, s.title, s.dueDate, s.contentSignature).result();
    }
};

/// An AI action proposed for a note.
struct NoteAIActionSuggestion {
    QString title;
    QString contentSignature;

    [[nodiscard]] static Decoded<NoteAIActionSuggestion> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const NoteAIActionSuggestion&, const NoteAIActionSuggestion&) = default;
    friend size_t qHash(const NoteAIActionSuggestion& s, size_t seed = 0)
    {
        return RecordHasher(seed).add(s.title, s.contentSignature).result();
    }
};

} // namespace pinwharf
