#include "reminders/ReminderChecklist.h"

#include <QtCore/QStringList>

namespace pinwharf {

namespace {

const QString kChecklistHeader = QStringLiteral("子任务：");
const QString kOpenBox = QStringLiteral("☐ ");
const QString kCheckedBox = QStringLiteral("☑ ");

bool isChecklistItemLine(const QString& line)
{
    return line.startsWith(kOpenBox) || line.startsWith(kCheckedBox);
}

} // namespace

std::optional<QString> subtaskChecklist(const QList<ReminderSubtask>& subtasks)
{
    QStringList lines{kChecklistHeader};
    for (const ReminderSubtask& subtask : subtasks) {
        const QString title = subtask.title.trimmed();
        if (!title.isEmpty())
            lines.append((subtask.isCompleted ? kCheckedBox : kOpenBox) + title);
    }
    if (lines.size() == 1)
        return std::nullopt;
    return lines.join(u'\n');
}

std::optional<QString> replacingChecklist(const std::optional<QString>& notes, const std::optional<QString>& checklist)
{
    const QString old = notes.value_or(QString());
    QStringList lines = old.split(u'\n');
    const qsizetype header = lines.indexOf(kChecklistHeader);
    if (header < 0) {
        if (old.isEmpty())
            return checklist;
        if (!checklist)
            return notes;
        return *checklist + QStringLiteral("\n\n") + old;
    }
    qsizetype end = header + 1;
    while (end < lines.size() && isChecklistItemLine(lines[end]))
        ++end;
    if (checklist) {
        lines.remove(header, end - header);
        lines.insert(header, *checklist);
        return lines.join(u'\n');
    }
    // The blank line that parted the block from the user's text: the one after it, else the one before.
    qsizetype from = header;
    qsizetype to = end;
    if (to < lines.size() && lines[to].isEmpty())
        ++to;
    else if (from > 0 && lines[from - 1].isEmpty())
        --from;
    lines.remove(from, to - from);
    const QString rest = lines.join(u'\n');
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

std::optional<QString> stepNotes(const ReminderStep& step, const QString& sourceText)
{
    const QString notes = step.notes.trimmed();
    if (!notes.isEmpty())
        return notes;
    const QString source = sourceText.trimmed();
    if (!source.isEmpty() && source != step.title.trimmed())
        return source;
    return std::nullopt;
}

} // namespace pinwharf
