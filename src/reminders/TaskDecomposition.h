#pragma once

#include "model/Hashing.h"
#include "model/RawEnum.h"
#include "model/ReminderRecords.h"
#include "platform/Date.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

/// The steps and the overall due moment of a to-do that the AI split up. Only the AI service makes these.
struct TaskDecompositionResult {
    QList<ReminderStep> steps;
    std::optional<Date> dueDate;

    friend bool operator==(const TaskDecompositionResult&, const TaskDecompositionResult&) = default;
    friend size_t qHash(const TaskDecompositionResult& r, size_t seed = 0)
    {
        return RecordHasher(seed).add(r.steps, r.dueDate).result();
    }
};

/// The AI's personal-memory extraction, before the memory store turns it into memory items.
struct PersonalMemoryAIResult {
    // Same cases and raw values as the memory records' category and formation.
    enum class Category { aboutMe, active, recentState, gentleReminder };
    enum class Formation { explicit_, inferred, observed, gentlePrompt, device };

    struct MemoryItem {
        Category category = Category::aboutMe;
        Formation formation = Formation::explicit_;
        QString statement;
        QString detail;
        double confidence = 0.0;
        QList<QUuid> sourceNoteIDs;
        std::optional<int> expiresInDays; //!< none: never expires

        friend bool operator==(const MemoryItem&, const MemoryItem&) = default;
    };

    struct PlayfulInsight {
        QString title;
        QString detail;

        friend bool operator==(const PlayfulInsight&, const PlayfulInsight&) = default;
    };

    QString summary;
    QList<MemoryItem> memoryItems;
    std::optional<PlayfulInsight> playfulInsight;

    friend bool operator==(const PersonalMemoryAIResult&, const PersonalMemoryAIResult&) = default;
};

template <>
struct RawEnumTable<PersonalMemoryAIResult::Category> {
    using E = PersonalMemoryAIResult::Category;
    static constexpr std::array<RawCase<E>, 4> cases{{
        {E::aboutMe, u"aboutMe"}, {E::active, u"active"}, {E::recentState, u"recentState"},
        {E::gentleReminder, u"gentleReminder"},
    }};
};

template <>
struct RawEnumTable<PersonalMemoryAIResult::Formation> {
    using E = PersonalMemoryAIResult::Formation;
    static constexpr std::array<RawCase<E>, 5> cases{{
        {E::explicit_, u"explicit"}, {E::inferred, u"inferred"}, {E::observed, u"observed"},
        {E::gentlePrompt, u"gentlePrompt"}, {E::device, u"device"},
    }};
};

// Hashes follow the enum tables so that the enumerations hash by their raw strings.
[[nodiscard]] inline size_t qHash(const PersonalMemoryAIResult::PlayfulInsight& p, size_t seed = 0)
{
    return RecordHasher(seed).add(p.title, p.detail).result();
}

[[nodiscard]] inline size_t qHash(const PersonalMemoryAIResult::MemoryItem& m, size_t seed = 0)
{
    return RecordHasher(seed)
        .add(m.category, m.formation, m.statement, m.detail, m.confidence, m.sourceNoteIDs, m.expiresInDays)
        .result();
}

[[nodiscard]] inline size_t qHash(const PersonalMemoryAIResult& r, size_t seed = 0)
{
    return RecordHasher(seed).add(r.summary, r.memoryItems, r.playfulInsight).result();
}

} // namespace pinwharf
