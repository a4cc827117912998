#pragma once

#include <QtCore/QString>

#include <compare>
#include <functional>
#include <optional>
#include <vector>

namespace pinwharf {

/// An sRGB colour with 8 bits per channel (what RTF colour tables hold).
struct RgbColor {
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;
    friend auto operator<=>(const RgbColor&, const RgbColor&) = default;
};

/// Indents and spacing of a paragraph, in points. The style of a paragraph is the one on its first character.
struct ParagraphStyle {
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    double paragraphSpacing = 0;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
    [[nodiscard]] bool isDefault() const { return *this == ParagraphStyle{}; }
};

/// Everything a character can carry. An empty family, an absent size or an absent colour mean "the
/// default", which the view chooses (so text in the default colour follows dark mode).
struct TextAttributes {
    QString fontFamily;
    std::optional<double> pointSize;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    std::optional<RgbColor> foregroundColor;
    /// The link's URL text; empty for no link.
    QString link;
    ParagraphStyle paragraph;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

/// A string with attribute runs: a value type without GUI types, so it can be built and read on any thread.
/// Positions and lengths count UTF-16 code units, as QString does. The runs always cover the whole string,
/// none is empty, and neighbours never have equal attributes.
class AttributedText {
public:
    struct Run {
        int start = 0;
        int length = 0;
        TextAttributes attributes;
        friend bool operator==(const Run&, const Run&) = default;
    };

    AttributedText() = default;
    explicit AttributedText(const QString& text, const TextAttributes& attributes = {});

    [[nodiscard]] const QString& string() const { return m_text; }
    [[nodiscard]] int length() const { return int(m_text.size()); }
    [[nodiscard]] bool isEmpty() const { return m_text.isEmpty(); }
    [[nodiscard]] const std::vector<Run>& runs() const { return m_runs; }

    /// The attributes of the character at `index` (0 <= index < length()).
    [[nodiscard]] const TextAttributes& attributesAt(int index) const;
    /// The run holding `index`.
    [[nodiscard]] const Run& runAt(int index) const;

    void append(const QString& text, const TextAttributes& attributes);
    void append(QChar c, const TextAttributes& attributes) { append(QString(c), attributes); }
    void append(const AttributedText& other);

    /// Changes the attributes of [start, start + length) run by run; the range is clamped to the text.
    void modifyAttributes(int start, int length, const std::function<void(TextAttributes&)>& change);
    void setLink(int start, int length, const QString& url);
    void setParagraphStyle(int start, int length, const ParagraphStyle& style);

    /// The part [start, start + length), clamped to the text.
    [[nodiscard]] AttributedText mid(int start, int length) const;

    friend bool operator==(const AttributedText&, const AttributedText&) = default;

private:
    [[nodiscard]] std::size_t runIndexAt(int index) const;
    /// Splits so that a run starts at `index` (0 < index < length) and answers that run's position.
    std::size_t splitAt(int index);
    void coalesce(std::size_t first, std::size_t last);

    QString m_text;
    std::vector<Run> m_runs;
};

} // namespace pinwharf
