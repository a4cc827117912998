#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace pinwharf {

/// A text kept as its lookup key (the Simplified-Chinese text) and what fills it, and looked up each time it
/// is read: a status stored now still reads in the app language after a language switch.
class LocalizedText {
public:
    LocalizedText() = default;
    /// `key` in the app language with its placeholders filled by `args`: "%@" / "%2$@" as `fillPlaceholders`
    /// fills them, or "%1", "%2" as `QString::arg` does when the key uses those.
    explicit LocalizedText(QString key, QStringList args = {}) : m_key(std::move(key)), m_args(std::move(args)) {}
    /// A count text: the form for `count`, its "%lld" filled with `count` written in the app language's locale.
    [[nodiscard]] static LocalizedText counted(QString key, qint64 count);
    /// `key` filled with `argKeys`, each looked up in the app language as well when the text is read.
    [[nodiscard]] static LocalizedText withLocalizedArgs(QString key, QStringList argKeys);

    [[nodiscard]] const QString& key() const { return m_key; }
    [[nodiscard]] bool isEmpty() const { return m_key.isEmpty(); }
    /// The text in the current app language.
    [[nodiscard]] QString text() const;

    friend bool operator==(const LocalizedText&, const LocalizedText&) = default;

private:
    QString m_key;
    QStringList m_args;
    std::optional<qint64> m_count;
    bool m_argsAreKeys = false;
};

} // namespace pinwharf
