#pragma once

#include "model/Finite.h"
#include "model/Hashing.h"
#include "platform/Json.h"

namespace pinwharf {

/// Who edited: the user, the app's AI features, or an outside agent writing through the agent interface.
enum class NoteContentEditorKind { user, ai, mcp };

template <>
struct RawEnumTable<NoteContentEditorKind> {
    static constexpr std::array<RawCase<NoteContentEditorKind>, 3> cases{{
        {NoteContentEditorKind::user, u"user"},
        {NoteContentEditorKind::ai, u"ai"},
        {NoteContentEditorKind::mcp, u"mcp"},
    }};
};

/// The last editor of a note's content.
struct NoteContentEditor {
    NoteContentEditorKind kind = NoteContentEditorKind::user;
    QString displayName;
    std::optional<QString> identifier;
    FiniteDate editedAt;

    /// The editor recorded for an AI edit. The name is trimmed; a blank name gives display name "AI" and no
    /// identifier, e.g. makeAIEditor("  Kimi ", d) has displayName and identifier "Kimi".
    [[nodiscard]] static NoteContentEditor makeAIEditor(const QString& name, Date date);
    /// The user editor of a new note: kind user, display name "User", no identifier.
    [[nodiscard]] static NoteContentEditor makeUserEditor(Date date);

    [[nodiscard]] static Decoded<NoteContentEditor> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    /// The text of `toJson`, written without building it.
    void writeJson(JsonText& out) const;

    friend bool operator==(const NoteContentEditor&, const NoteContentEditor&) = default;
    friend size_t qHash(const NoteContentEditor& e, size_t seed = 0)
    {
        return RecordHasher(seed).add(e.kind, e.displayName, e.identifier, e.editedAt).result();
    }
};

} // namespace pinwharf
