#pragma once

#include "model/Finite.h"
#include "model/Hashing.h"
#include "model/PersonalMemory.h"
#include "platform/Json.h"

namespace pinwharf {

/// One line of insight.
struct PersonalMemoryInsight {
    QUuid id = QUuid::createUuid();
    QString title;
    QString detail;

    [[nodiscard]] static Decoded<PersonalMemoryInsight> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const PersonalMemoryInsight&, const PersonalMemoryInsight&) = default;
    friend size_t qHash(const PersonalMemoryInsight& i, size_t seed = 0) { return RecordHasher(seed).add(i.id, i.title, i.detail).result(); }
};

/// The profile's one playful insight.
struct PersonalMemoryPlayfulInsight {
    QString title;
    QString detail;

    [[nodiscard]] static Decoded<PersonalMemoryPlayfulInsight> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const PersonalMemoryPlayfulInsight&, const PersonalMemoryPlayfulInsight&) = default;
    friend size_t qHash(const PersonalMemoryPlayfulInsight& i, size_t seed = 0) { return RecordHasher(seed).add(i.title, i.detail).result(); }
};

/// One note cited by a review summary as "[number]".
struct MemoryReviewCitationSnapshot {
    qint64 number = 0;
    QUuid noteID;
    QString title;
    QString detail;
    FiniteDate createdAt;
    QStringList tags;

    [[nodiscard]] static Decoded<MemoryReviewCitationSnapshot> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const MemoryReviewCitationSnapshot&, const MemoryReviewCitationSnapshot&) = default;
    friend size_t qHash(const MemoryReviewCitationSnapshot& c, size_t seed = 0)
    {
        return RecordHasher(seed).add(c.number, c.noteID, c.title, c.detail, c.createdAt, c.tags).result();
    }
};

/// One cached AI summary of the memory review.
struct MemoryReviewSummarySnapshot {
    QString text;
    QString contentSignature;
    FiniteDate generatedAt;
    std::optional<QList<MemoryReviewCitationSnapshot>> citations;

    [[nodiscard]] static Decoded<MemoryReviewSummarySnapshot> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const MemoryReviewSummarySnapshot&, const MemoryReviewSummarySnapshot&) = default;
    friend size_t qHash(const MemoryReviewSummarySnapshot& s, size_t seed = 0)
    {
        return RecordHasher(seed).add(s.text, s.contentSignature, s.generatedAt, s.citations).result();
    }
};

/// The long-term picture of the user ("personal-memory.json").
struct PersonalMemoryProfile {
    /// The generation of insights that the app produces now.
    static constexpr qint64 kCurrentInsightSchemaVersion = 8;

    /// Empty, at the current insight schema version, updated now (`Clock::shared()`).
    PersonalMemoryProfile();

    QString preferences;
    QString summary;
    QList<PersonalMemoryInsight> insights;
    QList<PersonalMemoryInsight> recentFocus;
    QList<PersonalMemoryInsight> recentState;
    QList<PersonalMemoryInsight> overlooked;
    std::optional<PersonalMemoryPlayfulInsight> playfulInsight;
    QList<PersonalMemoryItem> memoryItems;
    bool hasCompletedInitialReview = false;
    qint64 insightSchemaVersion = kCurrentInsightSchemaVersion;
    std::optional<FiniteDate> generatedAt;
    FiniteDate updatedAt;
    std::optional<QString> lastDigestSignature;
    QMap<QString, MemoryReviewSummarySnapshot> reviewSummaries;

    /// The profile as plain text for an AI request: preferences; then, only while there are no memory items,
    /// the summary and the insight lists (at most 8, 6, 4, 4 lines); then at most 16 memories in effect at
    /// `now` (4 per category), newest first. Sections are separated by an empty line; "" when none applies.
    [[nodiscard]] QString makePromptContext(Date now) const;
    /// "- [正在做 | 用户明确表达] statement：detail"; the category label in the app language.
    [[nodiscard]] static QString promptLine(const PersonalMemoryItem& item);

    /// Every key may be missing; a missing "insightSchemaVersion" reads as 0 (an older generation) and a
    /// missing "updatedAt" as the time of reading.
    [[nodiscard]] static Decoded<PersonalMemoryProfile> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const PersonalMemoryProfile&, const PersonalMemoryProfile&) = default;
    friend size_t qHash(const PersonalMemoryProfile& p, size_t seed);

private:
    struct Blank {};
    explicit PersonalMemoryProfile(Blank) {}
};

size_t qHash(const PersonalMemoryProfile& p, size_t seed = 0);

} // namespace pinwharf
