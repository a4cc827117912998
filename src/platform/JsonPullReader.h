#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace pinwharf {

/// A strict pull reader over JSON text, for files too large to build a document of: values are read in
/// place, in order, and a caller skips what it does not need. Any syntax error (including trailing text,
/// invalid UTF-8, lone surrogates or numbers out of range) sets `failed` and every later call answers
/// nothing.
///
///     JsonPullReader in(bytes);
///     QString key;
///     if (in.beginObject())
///         while (in.nextMember(&key))
///             key == u"n" ? (void)in.readNumber() : (void)in.skipValue();
///     bool ok = in.finish();
class JsonPullReader {
public:
    enum class Kind { object, array, string, number, boolean, null, invalid };

    explicit JsonPullReader(QByteArrayView text) : m_text(text) {}

    [[nodiscard]] bool failed() const { return m_failed; }
    /// The kind of the next value, without reading it.
    [[nodiscard]] Kind peek();

    /// Reads "{"; then `nextMember` until it answers false (at "}" or on an error).
    bool beginObject();
    bool nextMember(QString* key);
    /// Reads "["; then `nextElement` before each element until it answers false.
    bool beginArray();
    bool nextElement();

    std::optional<double> readNumber();
    std::optional<QString> readString();
    std::optional<bool> readBool();
    /// A whole array of numbers, each narrowed to float, appended to `out`; anything else in it fails.
    bool readFloatArray(QList<float>* out);
    bool skipValue();
    /// True when nothing but white space follows and nothing failed.
    bool finish();

private:
    bool fail();
    void skipSpace();
    bool expect(char c);
    std::optional<QString> stringAt();
    bool skipNumber(qsizetype* end);
    /// Reads the number at the cursor and moves past it; false leaves the cursor.
    bool numberAt(double* value);
    bool skipLiteral(const char* word);

    QByteArrayView m_text;
    qsizetype m_at = 0;
    bool m_failed = false;
    /// Per open container: whether an element has been read, so the next needs a comma.
    std::vector<bool> m_hasElement;
};

} // namespace pinwharf
