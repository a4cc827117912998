#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// The published state of the relationship generation.
struct NoteRelationshipGenerationStatus {
    enum class Kind { generating, failed, idle, waitingForAI, ready };

    Kind kind = Kind::idle;
    /// `generating` only.
    int completed = 0;
    int total = 0;
    /// `failed` only: the text shown to the user.
    QString message;

    [[nodiscard]] static NoteRelationshipGenerationStatus generating(int completed, int total)
    {
        return {Kind::generating, completed, total, {}};
    }
    [[nodiscard]] static NoteRelationshipGenerationStatus failed(QString message)
    {
        return {Kind::failed, 0, 0, std::move(message)};
    }
    [[nodiscard]] static NoteRelationshipGenerationStatus idle() { return {}; }
    [[nodiscard]] static NoteRelationshipGenerationStatus waitingForAI() { return {Kind::waitingForAI, 0, 0, {}}; }
    [[nodiscard]] static NoteRelationshipGenerationStatus ready() { return {Kind::ready, 0, 0, {}}; }

    /// The same case with equal payloads; fields of other cases never take part.
    friend bool operator==(const NoteRelationshipGenerationStatus& a, const NoteRelationshipGenerationStatus& b)
    {
        if (a.kind != b.kind)
            return false;
        if (a.kind == Kind::generating)
            return a.completed == b.completed && a.total == b.total;
        if (a.kind == Kind::failed)
            return a.message == b.message;
        return true;
    }
};

} // namespace pinwharf
