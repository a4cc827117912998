#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <memory>
#include <utility>

namespace pinwharf::test {

/// Small encoded images and drop data for import and paste tests.
inline QByteArray encodedImage(const char* format, QSize size = {4, 3})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

/// A drop holding exactly these formats, in this order.
inline std::unique_ptr<QMimeData> dropOf(std::initializer_list<std::pair<QString, QByteArray>> formats)
{
    auto data = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : formats)
        data->setData(format, bytes);
    return data;
}

inline QByteArray uriList(std::initializer_list<QUrl> urls)
{
    QByteArray list;
    for (const QUrl& url : urls)
        list += url.toEncoded() + "\r\n";
    return list;
}

} // namespace pinwharf::test
