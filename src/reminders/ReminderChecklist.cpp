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

QStringView withoutCarriageReturn(const QString& line)
{
    return line.endsWith(u'\r') ? QStringView(line).chopped(1) : QStringView(line);
}

/// `text`, whose lines end with LF, with CR LF ends when `crlf`.
QString inLineEnds(QString text, bool crlf)
{
    if (crlf)
        text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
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
    // Notes written elsewhere may end their lines with CR LF: split at the LF and read each line without its CR.
    QStringList lines = old.split(u'\n');
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size() && header < 0; ++i)
        if (withoutCarriageReturn(lines[i]) == kChecklistHeader)
            header = i;
    if (header < 0) {
        if (old.isEmpty())
            return checklist;
        if (!checklist)
            return notes;
        const qsizetype firstBreak = old.indexOf(u'\n');
        const bool crlf = firstBreak > 0 && old[firstBreak - 1] == u'\r';
        return inLineEnds(*checklist, crlf) + (crlf ? QStringLiteral("\r\n\r\n") : QStringLiteral("\n\n")) + old;
    }
    qsizetype end = header + 1;
    while (end < lines.size() && isChecklistItemLine(lines[end]))
        ++end;
    if (checklist) {
        // The block is written in its own line ends; the CR before the LF that follows it stays.
        QString block = inLineEnds(*checklist, header + 1 < lines.size() && lines[header].endsWith(u'\r'));
        if (lines[end - 1].endsWith(u'\r'))
            block += u'\r';
        lines.remove(header, end - header);
        lines.insert(header, block);
        return lines.join(u'\n');
    }
    // The blank line that parted the block from the user's text: the one after it, else the one before.
    qsizetype from = header;
    qsizetype to = end;
    if (to < lines.size() && withoutCarriageReturn(lines[to]).isEmpty())
        ++to;
    else if (from > 0 && withoutCarriageReturn(lines[from - 1]).isEmpty())
        --from;
    lines.remove(from, to - from);
    // Removed up to the end: the line now last loses the CR of the break that followed it.
    if (from == lines.size() && from > 0 && lines[from - 1].endsWith(u'\r'))
        lines[from - 1].chop(1);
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
