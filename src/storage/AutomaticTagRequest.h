#pragma once

#include "platform/Date.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace pinwharf {

/// One scheduled automatic tagging pass of a note. Never stored: the store rebuilds it from the note's
/// `automaticTagDueDate` and `automaticTagContentSignature` whenever it is asked for.
struct AutomaticTagRequest {
    QUuid noteID;
    QString title;
    /// The note's plain text trimmed of white space and line breaks; at least 2 characters.
    QString content;
    /// `contentSignature(title, content)`.
    QString contentSignature;
    Date dueDate;

    friend bool operator==(const AutomaticTagRequest&, const AutomaticTagRequest&) = default;
};

} // namespace pinwharf
