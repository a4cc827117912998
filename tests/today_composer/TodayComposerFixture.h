#pragma once

// The today page's own widgets over the real app model, note store and reminder service (on the fake event
// store), a manual clock and the Simplified Chinese language.

// The reminders page's headers hold pointers to these.
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

#include "reminders_page/RemindersPageFixture.h"

#include "storage/NoteBodyText.h"
#include "ui/editor/PasteboardImageSource.h"
#include "ui/editor/StationPasteboardImages.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf::test {

class TodayComposerFixture : public RemindersPageFixture {
protected:
    TodayComposerFixture() { setPasteboardImageSource(std::make_shared<StationPasteboardImages>()); }
    ~TodayComposerFixture() override
    {
        qDeleteAll(windows);
        QCoreApplication::processEvents();
        setPasteboardImageSource(nullptr);
    }

    /// A shown top-level window holding `widget`, `width` wide.
    template <class W>
    W& host(W* widget, int width = 520)
    {
        auto* window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(widget);
        layout->addStretch(1);
        window->resize(width, 400);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        windows.push_back(window);
        settle();
        return *widget;
    }

    /// `count` small PNG files named photo-1.png, photo-2.png, … in a private folder.
    QStringList pictureFiles(int count, const QString& prefix = QStringLiteral("photo"))
    {
        QStringList paths;
        for (int i = 1; i <= count; ++i) {
            const QString path = pictures.filePath(QStringLiteral("%1-%2.png").arg(prefix).arg(i));
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 30 % 360, 200, 200));
            EXPECT_TRUE(image.save(path, "PNG"));
            paths << path;
        }
        return paths;
    }
    static QList<QUrl> urlsOf(const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        return urls;
    }
    static NoteAttachment picture(int n)
    {
        NoteAttachment a;
        a.id = numberedID(500 + n);
        a.filename = QStringLiteral("p%1.png").arg(n);
        a.contentType = QStringLiteral("image/png");
        a.data = QByteArray("png") + QByteArray::number(n);
        return a;
    }
    static QList<NoteAttachment> pictures_(int count, int first = 1)
    {
        QList<NoteAttachment> list;
        for (int i = 0; i < count; ++i)
            list << picture(first + i);
        return list;
    }
    [[nodiscard]] QString toastMessage() const { return toasts.currentMessage().value_or(QString()); }
    [[nodiscard]] static QString bodyOf(const NoteRecord& note) { return notebody::plainText(note.richTextData); }

    QTemporaryDir pictures;
    QList<QWidget*> windows;
};

} // namespace pinwharf::test
