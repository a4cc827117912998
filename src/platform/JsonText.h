#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <vector>

namespace pinwharf {

/// JSON text written straight from values, byte for byte what QJsonDocument writes for the same values in
/// its compact or indented form: an object's keys come out in QJsonObject's order (UTF-16 code units, the
/// last of equal keys wins) whatever order they are written in, numbers and string escapes as Qt writes
/// them. Saves building a document of a large list only to print it.
///
///     JsonText out;
///     auto object = out.beginObject();
///     out.key(object, QStringLiteral("b")); out.writeInteger(1);
///     out.key(object, QStringLiteral("a")); out.writeBool(true);
///     out.endObject(object);               // {"a":true,"b":1}
class JsonText {
public:
    enum class Layout { compact, indented };

    explicit JsonText(Layout layout = Layout::compact) : m_layout(layout) {}

    [[nodiscard]] Layout layout() const { return m_layout; }
    [[nodiscard]] const QByteArray& bytes() const { return m_out; }
    /// The text written so far; the indented form ends with a line break, as QJsonDocument's does.
    [[nodiscard]] QByteArray take();

    void writeNull();
    void writeBool(bool value);
    /// A non-finite value is written as null.
    void writeDouble(double value);
    void writeInteger(qint64 value);
    void writeString(QStringView text);
    /// Base64 text with padding.
    void writeBase64(QByteArrayView bytes);
    /// The 36-character upper-case text.
    void writeUuid(const QUuid& id);
    /// Any value of Qt's own document model.
    void writeValue(const QJsonValue& value);
    /// A value could not be read and was written in a stand-in form (a note body that did not unpack): the
    /// text must not replace what is stored.
    void markIncomplete() { m_incomplete = true; }
    [[nodiscard]] bool isIncomplete() const { return m_incomplete; }
    /// Text taken as it stands, e.g. the separator between elements written in separate pieces.
    void writeRaw(QByteArrayView text) { m_out.append(text); }

    struct ArrayMark {
        qsizetype count = 0;
    };
    [[nodiscard]] ArrayMark beginArray();
    /// Before each element.
    void arrayElement(ArrayMark& mark);
    void endArray(const ArrayMark& mark);

    struct ObjectMark {
        std::size_t firstEntry = 0;
        qsizetype contentStart = 0;
    };
    [[nodiscard]] ObjectMark beginObject();
    /// Before each value; the key is kept until `endObject`, which sorts the members.
    void key(const ObjectMark& mark, const QString& key);
    void endObject(const ObjectMark& mark);

private:
    struct Entry {
        QString key;
        qsizetype start = 0;
    };

    void newLine(int depth);
    char* grow(qsizetype most);

    QByteArray m_out;
    Layout m_layout;
    int m_depth = 0;
    std::vector<Entry> m_entries;
    std::vector<std::size_t> m_order;
    QByteArray m_scratch;
    bool m_incomplete = false;
};

} // namespace pinwharf
