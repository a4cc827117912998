/*
 * Declares the data that passes between the app and the model: raw answers, prompt items,
 * follow-up records and the results given to callers. Raw answers can only be decoded and prompt
 * items only encoded, while the follow-up records go both ways. The answers hold text and
 * unchecked numbers; the result types at the end hold typed values such as UUIDs and reminder
 * intents. Records with `==` also have a `qHash` over the same fields, and the two must change
 * together.
 */
#pragma once

#include "model/Hashing.h"
#include "platform/Date.h"
#include "platform/Json.h"
#include "reminders/LocalReminderIntent.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

// Answers the model sends back. Decoding is strict: a required key that is missing, null or of another JSON
// type fails the whole answer; optional keys may be missing or null; unknown keys are ignored. Identifiers,
// dates and categories stay plain text here: the operations parse, check, clamp and trim them.

struct NoteRelationshipAnalysisResponse {
    struct Profile {
        QString noteID;
        QString summary;
        QStringList topics;
        [[nodiscard]] static Decoded<Profile> fromJson(const QJsonValue& value, const QString& path);
    };
    // Links two notes by ID. Nothing in the type keeps the two IDs different or in a set order, so
    // the pairs a-b and b-a compare as different text.
    struct Relationship {
        QString firstNoteID;
        QString secondNoteID;
        QString topic;
        // The default only gives the field a defined value before decoding; since the key is
        // required, a decoded 0 was sent by the model.
        double strength = 0.0;
        std::optional<QString> judgment;
        std::optional<QString> explanation;
        std::optional<QString> reason;
        [[nodiscard]] static Decoded<Relationship> fromJson(const QJsonValue& value, const QString& path);
    };
    QList<Profile> profiles;
    QList<Relationship> relationships;
    [[nodiscard]] static Decoded<NoteRelationshipAnalysisResponse> fromJson(const QJsonValue& value,
                                                                           const QString& path);
};

struct NoteRelationshipComparisonResponse {
    // Holds relationships only; the profiles belong to the analysis answer.
    QList<NoteRelationshipAnalysisResponse::Relationship> relationships;
    [[nodiscard]] static Decoded<NoteRelationshipComparisonResponse> fromJson(const QJsonValue& value,
                                                                             const QString& path);
};

struct NoteAISearchResponse {
    struct Result {
        QString noteID;
        // Not limited to a range here, unlike the score of `NoteAISearchResult`.
        double score = 0.0;
        QString reason;
        [[nodiscard]] static Decoded<Result> fromJson(const QJsonValue& value, const QString& path);
    };
    QList<Result> results;
    [[nodiscard]] static Decoded<NoteAISearchResponse> fromJson(const QJsonValue& value, const QString& path);
};

struct NoteTagResponse {
    struct Reminder {
        QString title;
        // Text as the model wrote it; the checked form of a reminder is the `LocalReminderIntent`
        // in `NoteTagSuggestion`.
        std::optional<QString> dueDate;
        [[nodiscard]] static Decoded<Reminder> fromJson(const QJsonValue& value, const QString& path);
    };
    struct Action {
        QString title;
        [[nodiscard]] static Decoded<Action> fromJson(const QJsonValue& value, const QString& path);
    };
    // Kept apart from the topics here; `NoteTagSuggestion` joins both into one list.
    QString primaryCategory;
    QStringList topics;
    std::optional<Reminder> reminder;
    std::optional<Action> action;
    std::optional<QString> summary;
    [[nodiscard]] static Decoded<NoteTagResponse> fromJson(const QJsonValue& value, const QString& path);
};

struct HomeFollowUpResponse {
    // Starts as false, so a default-made answer asks nothing. The three optionals may be empty
    // even when this is true.
    bool shouldAsk = false;
    std::optional<QString> sourceNoteID;
    std::optional<QString> question;
    std::optional<QString> reason;
    [[nodiscard]] static Decoded<HomeFollowUpResponse> fromJson(const QJsonValue& value, const QString& path);
};

struct AIPlanStep {
    QString title;
    std::optional<QString> notes;
    // A whole number with no range set here; empty means that the model gave none.
    std::optional<qint64> priority;
    std::optional<QString> dueDate;
    [[nodiscard]] static Decoded<AIPlanStep> fromJson(const QJsonValue& value, const QString& path);
};

struct DecompositionResponse {
    // Belongs to the plan as a whole and may be empty while single steps have dates, or the other
    // way round.
    std::optional<QString> dueDate;
    QList<AIPlanStep> steps;
    [[nodiscard]] static Decoded<DecompositionResponse> fromJson(const QJsonValue& value, const QString& path);
};

struct TagConsolidationResponse {
    struct Group {
        // The one name of the group, with the other names listed in `aliases`; the type does not
        // stop the same name from standing in both.
        QString canonical;
        QStringList aliases;
        [[nodiscard]] static Decoded<Group> fromJson(const QJsonValue& value, const QString& path);
    };
    // Not tied to `groups`: either can be set without the other, so both have to be looked at.
    bool shouldMerge = false;
    QString conclusion;
    QList<Group> groups;
    [[nodiscard]] static Decoded<TagConsolidationResponse> fromJson(const QJsonValue& value, const QString& path);
};

struct PersonalMemoryResponse {
    struct MemoryItem {
        QString category;
        QString formation;
        QString statement;
        QString detail;
        // Comes straight from the model, with no range enforced.
        double confidence = 0.0;
        QStringList sourceNoteIDs;
        // A number of days, not a date: the struct does not say which day it counts from, so
        // whoever uses it has to supply the start.
        std::optional<qint64> expiresInDays;
        [[nodiscard]] static Decoded<MemoryItem> fromJson(const QJsonValue& value, const QString& path);
    };
    struct Playful {
        QString title;
        QString detail;
        [[nodiscard]] static Decoded<Playful> fromJson(const QJsonValue& value, const QString& path);
    };
    QString summary;
    QList<MemoryItem> memories;
    std::optional<Playful> playful;
    [[nodiscard]] static Decoded<PersonalMemoryResponse> fromJson(const QJsonValue& value, const QString& path);
};

// Items written into prompts (never read back).

struct RelationshipNotePromptItem {
    // Text, as in the answers, so an ID the model repeats can be compared with the one it was
    // sent.
    QString noteID;
    QString title;
    QString content;
    QStringList tags;
    [[nodiscard]] QJsonValue toJson() const;
};

// Carries a note's summary and topics in place of its content and title.
struct RelationshipProfilePromptItem {
    QString noteID;
    QString summary;
    QStringList topics;
    [[nodiscard]] QJsonValue toJson() const;
};

// The home follow-up question: candidates go into the prompt, suggestions into the daily cache.

struct HomeFollowUpCandidate {
    QUuid noteID;
    QString title;
    QString content;
    QString summary;
    QStringList topics;
    qint64 relationshipCount = 0;
    Date updatedAt;

    [[nodiscard]] static Decoded<HomeFollowUpCandidate> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    // Compares all seven fields, so a note with the same text but a newer `updatedAt` is a
    // different candidate.
    friend bool operator==(const HomeFollowUpCandidate&, const HomeFollowUpCandidate&) = default;
    // Found through the argument's type, which lets the record be a key in Qt's hash containers.
    // Equal records must hash alike, so a field may be added here only if `==` compares it too.
    friend size_t qHash(const HomeFollowUpCandidate& c, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(c.noteID, c.title, c.content, c.summary, c.topics, c.relationshipCount, c.updatedAt)
            .result();
    }
};

struct HomeFollowUpSuggestion {
    QUuid sourceNoteID;
    QString sourceTitle;
    QString question;
    QString reason;

    /// Upper-case note UUID, "#", question.
    [[nodiscard]] QString id() const;
    [[nodiscard]] static Decoded<HomeFollowUpSuggestion> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    // Stricter than comparing `id()`, since the title and the reason count as well.
    friend bool operator==(const HomeFollowUpSuggestion&, const HomeFollowUpSuggestion&) = default;
    friend size_t qHash(const HomeFollowUpSuggestion& s, size_t seed = 0)
    {
        return RecordHasher(seed).add(s.sourceNoteID, s.sourceTitle, s.question, s.reason).result();
    }
};

// Results handed to callers.

struct NoteAISearchResult {
    QUuid noteID;
    double score = 0.0; //!< 0 to 1
    QString reason;     //!< at most 100 characters, possibly empty

    friend bool operator==(const NoteAISearchResult&, const NoteAISearchResult&) = default;
    friend size_t qHash(const NoteAISearchResult& r, size_t seed = 0)
    {
        return RecordHasher(seed).add(r.noteID, r.score, r.reason).result();
    }
};

struct NoteTagSuggestion {
    /// The primary category first, then at most two topics.
    QStringList tags;
    // Each of the three optionals can be empty by itself, so a suggestion may consist of tags
    // alone.
    std::optional<LocalReminderIntent> reminder;
    std::optional<QString> actionTitle;
    std::optional<QString> articleSummary;

    friend bool operator==(const NoteTagSuggestion&, const NoteTagSuggestion&) = default;
    // Covers the same four fields as `==`; the order of the tags matters to equality, so the same
    // tags in another order make a different suggestion.
    friend size_t qHash(const NoteTagSuggestion& s, size_t seed = 0)
    {
        return RecordHasher(seed).add(s.tags, s.reminder, s.actionTitle, s.articleSummary).result();
    }
};

} // namespace pinwharf
