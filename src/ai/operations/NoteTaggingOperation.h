#pragma once

#include "ai/operations/AIAnswerFormats.h"
#include "ai/operations/AIOperations.h"

namespace pinwharf {

/// The content sent for tagging: trimmed, whole when under 4001 UTF-16 units, else "[开头]" head (1600
/// units), "[中段]" middle (1200 units from max(1600, min(len/2 − 600, len − 2400))) and "[结尾]" tail (1200
/// units), each cut widened to whole characters.
[[nodiscard]] QString tagContentExcerpt(const QString& content);

/// The `{…}` answer shape of the request: category and topics, then reminder, action and summary as asked.
[[nodiscard]] QString noteTagAnswerSchema(NoteTagRequestOptions options);
[[nodiscard]] QString noteTaggingSystemPrompt(NoteTagRequestOptions options);
/// 600 with an article summary; 380 with a reminder or action; 220 otherwise.
[[nodiscard]] qint64 noteTaggingMaxTokens(NoteTagRequestOptions options);

/// The reminder of an answer: its title cleaned (2 to 160 characters). The due date comes from the note's own
/// text first (title + "\n" + content, links and literal spans masked, first sentence with a date); only when
/// none has one is the answer's strict ISO-8601 `dueDate` used.
[[nodiscard]] std::optional<LocalReminderIntent>
reminderIntentFromTagReply(const std::optional<NoteTagResponse::Reminder>& reminder, const QString& noteTitle,
                           const QString& noteContent, Date now, const ZonedCalendar& calendar);

/// The action title cleaned of edge white space and ":：,，-—。；;"; nothing under 4 characters; at most 40.
[[nodiscard]] std::optional<QString> cleanActionTitle(const QString& title);

} // namespace pinwharf
