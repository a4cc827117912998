#pragma once

#include "model/ReminderArchives.h"
#include "model/ReminderRecords.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

// The notes texts the reminder service writes: the subtask checklist and a step's notes.

/// "子任务：" and one "☐ title" / "☑ title" line per subtask with a non-blank trimmed title, joined by "\n";
/// none when no title is left. E.g. [☐ " 写提纲 ", ☐ "", ☐ " "] → "子任务：\n☐ 写提纲".
[[nodiscard]] std::optional<QString> subtaskChecklist(const QList<ReminderSubtask>& subtasks);

/// `notes` with its checklist block (the line "子任务：" and the "☐ " / "☑ " lines right after it) replaced by
/// `checklist` in place, keeping what the user wrote around it. Without a block the checklist goes first, then
/// a blank line, then the old text. Without a checklist the block goes together with the one blank line that
/// parted it from the user's text; none when nothing else remains. CR LF counts as one line end, and notes
/// written with it get the checklist with it. E.g.
///   "子任务：\n☐ a\n\n我的备注", "子任务：\n☑ a" → "子任务：\n☑ a\n\n我的备注"
///   "子任务：\n☐ a\n\n我的备注", none          → "我的备注"
///   "我的备注", "子任务：\n☐ a"                  → "子任务：\n☐ a\n\n我的备注"
[[nodiscard]] std::optional<QString> replacingChecklist(const std::optional<QString>& notes,
                                                        const std::optional<QString>& checklist);

/// The notes of a reminder written from `step`: its trimmed notes, else the trimmed `sourceText` when that is
/// not blank and differs from the trimmed title, else none. E.g. step 交报告 of "明天下午三点交报告" → the source.
[[nodiscard]] std::optional<QString> stepNotes(const ReminderStep& step, const QString& sourceText);

} // namespace pinwharf
