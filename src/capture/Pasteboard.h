#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <optional>

class QClipboard;
class QMimeData;

namespace pinwharf {

/// The general clipboard, read and written only on the GUI thread. Reading a foreign owner's clipboard on X11
/// waits for it to answer, so callers read only on a user action.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    /// One representation of the content: a MIME type and its bytes.
    struct Item {
        QString type;
        QByteArray data;
    };

    explicit Pasteboard(QClipboard* clipboard, QObject* parent = nullptr);
    /// Reads `data` (a paste handed to an editor, a drop), which must outlive this; the writes do nothing.
    explicit Pasteboard(const QMimeData* data, QObject* parent = nullptr);
    /// The application's clipboard, made on first use.
    [[nodiscard]] static Pasteboard& general();

    /// Grows with every change of the content, this layer's own writes included.
    [[nodiscard]] qint64 changeCount() const { return m_changeCount; }

    [[nodiscard]] QStringList types() const;
    [[nodiscard]] QList<QUrl> fileURLs() const;
    [[nodiscard]] QList<Item> items() const;
    /// The bytes of one type, fetched only when asked.
    [[nodiscard]] QByteArray data(const QString& type) const;
    /// The clipboard's image, or the given data's image data.
    [[nodiscard]] std::optional<QImage> image() const;
    [[nodiscard]] std::optional<QString> string() const;

    void clearContents();
    void writeString(const QString& text);
    /// As a file manager's copied file: text/uri-list plus GNOME's "x-special/gnome-copied-files".
    void writeFileURL(const QUrl& url);
    void writeImage(const QImage& image);

private:
    void bump() { ++m_changeCount; }
    [[nodiscard]] const QMimeData* mimeData() const;

    QPointer<QClipboard> m_clipboard;
    const QMimeData* m_data = nullptr;
    qint64 m_changeCount = 0;
};

} // namespace pinwharf
