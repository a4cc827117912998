/*
 * Lets gtest print QString, TextAttributes and AttributedText readably when a comparison fails.
 * gtest finds PrintTo through the namespace of the argument's type, so the overloads must stay in
 * the namespaces of their types.
 */
#pragma once

#include "platform/richtext/AttributedText.h"

#include <QtCore/QString>

#include <ostream>

// Readable gtest failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pinwharf {

// A text without a point size prints as -1, and colour and link are left out when unset, so an
// unset colour can be told from an explicit black.
inline void PrintTo(const TextAttributes& a, std::ostream* os)
{
    *os << "{font=" << a.fontFamily.toStdString() << " size=" << (a.pointSize ? *a.pointSize : -1)
        << (a.bold ? " b" : "") << (a.italic ? " i" : "") << (a.underline ? " ul" : "") << (a.strikethrough ? " s" : "");
    if (a.foregroundColor)
        *os << " rgb(" << int(a.foregroundColor->red) << "," << int(a.foregroundColor->green) << ","
            << int(a.foregroundColor->blue) << ")";
    if (!a.link.isEmpty())
        *os << " link=" << a.link.toStdString();
    *os << " para=" << a.paragraph.headIndent << "/" << a.paragraph.firstLineHeadIndent << "/"
        << a.paragraph.paragraphSpacing << "}";
}

inline void PrintTo(const AttributedText& t, std::ostream* os)
{
    *os << "[";
    for (const auto& run : t.runs()) {
        *os << '"' << t.string().mid(run.start, run.length).toStdString() << "\":";
        PrintTo(run.attributes, os);
        *os << " ";
    }
    *os << "]";
}

} // namespace pinwharf
