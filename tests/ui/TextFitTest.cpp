#include "platform/AppLanguage.h"
#include "ui/design/EmptyStateView.h"
#include "ui/gallery/GalleryDetailPane.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/memory/hub/UsageSections.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <memory>

namespace pinwharf {
namespace {

using namespace pinwharf::test;

/// The texts of labels under `root` that do not fit: a wrapped one lower than its text at its width, any
/// other narrower or lower than its text.
QStringList cutTexts(const QWidget& root)
{
    QStringList cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty())
            continue;
        const bool fits = label->wordWrap()
                              ? label->height() >= label->heightForWidth(label->width())
                              : label->width() >= label->sizeHint().width() && label->height() >= label->sizeHint().height();
        if (!fits)
            cut.append(label->text());
    }
    return cut;
}

struct PageCase {
    const char* page;
    std::function<QWidget*(NoteThumbnailProvider&)> make;
};

TEST(TextFitTest, NoPageCutsItsTextAtTheSmallestOrTheDefaultWidth)
{
    IsolatedHome home;
    NoteThumbnailProvider provider{[](const QByteArray&, const std::optional<QString>&, int) { return QImage(); }};
    const PageCase pages[] = {
        {"gallery detail of a short note",
         [](NoteThumbnailProvider& thumbnails) -> QWidget* {
             NoteRecord note;
             note.id = numberedID(1);
             note.title = QStringLiteral("速记：明天给妈妈打电话 call mom tomorrow");
             note.createdAt = Date(700000000);
             return new GalleryDetailPane(DesktopGalleryItem::of(note, std::nullopt, note.title),
                                          QStringLiteral("速记：明天给妈妈打电话 call mom tomorrow"), 300, {}, nullptr,
                                          &thumbnails);
         }},
        {"collections empty state",
         [](NoteThumbnailProvider&) -> QWidget* {
             return new EmptyStateView(
                 QStringLiteral("folder"), L(QStringLiteral("暂无合集")),
                 L(QStringLiteral("在随手记里选中几条，点「创建合集」；星图也会把相关的随手记自动整理成合集。")));
         }},
        {"context hub usage card", [](NoteThumbnailProvider&) -> QWidget* { return new UsageSection; }},
    };
    for (const char* language : {"zh-Hans", "en"}) {
        AppLanguage::save(QString::fromLatin1(language));
        for (const PageCase& page : pages) {
            for (const int width : {300, 420, 560, 820}) {
                SCOPED_TRACE(testing::Message() << page.page << ", " << language << ", " << width);
                QWidget host;
                auto* column = new QVBoxLayout(&host);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(page.make(provider));
                column->addStretch(1);
                host.resize(width, 1600);
                host.show();
                QCoreApplication::processEvents();
                EXPECT_EQ(cutTexts(host), QStringList());
            }
        }
    }
    AppLanguage::save(QStringLiteral("zh-Hans"));
    EXPECT_TRUE(waitUntil([&] { return provider.isIdle(); }));
}

} // namespace
} // namespace pinwharf
