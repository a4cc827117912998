/*
 * Gives one reading interface over two sources, the live clipboard or a fixed `QMimeData`, and
 * writes to the clipboard alone. Most readers go through `mimeData`, which picks the source anew
 * on each call and may return null; they then answer with an empty result. Each write replaces the
 * whole clipboard content and raises the change count.
 */
#include "capture/Pasteboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace pinwharf {

Pasteboard::Pasteboard(QClipboard* clipboard, QObject* parent) : QObject(parent), m_clipboard(clipboard)
{
    // Changes made by other programs reach the count through this signal.
    if (clipboard)
        connect(clipboard, &QClipboard::dataChanged, this, &Pasteboard::bump);
}

Pasteboard::Pasteboard(const QMimeData* data, QObject* parent) : QObject(parent), m_data(data) {}

const QMimeData* Pasteboard::mimeData() const
{
    if (m_data)
        return m_data;
    return m_clipboard ? m_clipboard->mimeData() : nullptr;
}

Pasteboard& Pasteboard::general()
{
    // Needs the application object to exist at the first call. As a child of `qApp` the instance
    // is deleted with it, so the reference must not be used after that.
    static Pasteboard* shared = new Pasteboard(QGuiApplication::clipboard(), qApp);
    return *shared;
}

QStringList Pasteboard::types() const
{
    const QMimeData* data = mimeData();
    return data ? data->formats() : QStringList();
}

QList<QUrl> Pasteboard::fileURLs() const
{
    const QMimeData* data = mimeData();
    QList<QUrl> files;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files.push_back(url);
    return files;
}

QList<Pasteboard::Item> Pasteboard::items() const
{
    const QMimeData* data = mimeData();
    QList<Item> out;
    if (data)
        for (const QString& type : data->formats())
            out.push_back({type, data->data(type)});
    return out;
}

QByteArray Pasteboard::data(const QString& type) const
{
    const QMimeData* data = mimeData();
    return data ? data->data(type) : QByteArray();
}

std::optional<QImage> Pasteboard::image() const
{
    QImage image;
    // Data without an image yields a null `QImage` from the cast, which ends as no image below.
    if (m_data)
        image = qvariant_cast<QImage>(m_data->imageData());
    else if (m_clipboard)
        image = m_clipboard->image();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QString> Pasteboard::string() const
{
    const QMimeData* data = mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void Pasteboard::clearContents()
{
    if (!m_clipboard)
        return;
    m_clipboard->clear();
    // The clipboard's change signal may count the same write too, so one write can add more than
    // one. Compare counts for equality, not by their difference.
    bump();
}

void Pasteboard::writeString(const QString& text)
{
    if (!m_clipboard)
        return;
    auto* data = new QMimeData;
    data->setText(text);
    // The clipboard takes ownership of `data`; it must not be deleted here.
    m_clipboard->setMimeData(data);
    bump();
}

void Pasteboard::writeFileURL(const QUrl& url)
{
    if (!m_clipboard)
        return;
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArrayLiteral("copy\n") + url.toEncoded());
    m_clipboard->setMimeData(data);
    bump();
}

void Pasteboard::writeImage(const QImage& image)
{
    if (!m_clipboard)
        return;
    auto* data = new QMimeData;
    data->setImageData(image);
    m_clipboard->setMimeData(data);
    bump();
}

} // namespace pinwharf
