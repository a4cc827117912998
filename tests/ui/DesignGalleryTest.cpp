// Writes pictures of the design system for people to look at (design_gallery).
#include "ui/design/ActivityHeatmap.h"
#include "ui/design/MacUpdateButton.h"
#include "ui/design/PageBackground.h"
#include "ui/design/SectionHeader.h"
#include "ui/design/SidebarActivityHeatmap.h"
#include "ui/design/SidebarProfileView.h"
#include "ui/design/StatusToastOverlay.h"
#include "ui/design/WharfPanel.h"
#include "ui/design/WharfPillSegmentedControl.h"

#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {
namespace {

QString galleryDir()
{
    const QString dir = qEnvironmentVariableIsSet("PINWHARF_GALLERY_DIR")
                            ? qEnvironmentVariable("PINWHARF_GALLERY_DIR")
                            : QStringLiteral(PINWHARF_GALLERY_DIR);
    QDir().mkpath(dir);
    return dir;
}

void save(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(galleryDir() + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

/// A page-background host of the given scheme with `content` laid out in it.
class Stage : public QWidget {
public:
    Stage(ColorScheme scheme, QSize size)
    {
        setPalette(designPalette(scheme));
        resize(size);
        background = new MacPageBackground(this);
        background->resize(size);
        background->lower();
        layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(16);
    }
    void resizeEvent(QResizeEvent*) override { background->resize(size()); }
    MacPageBackground* background;
    QVBoxLayout* layout;
};

struct ReduceTransparency {
    explicit ReduceTransparency(bool on) { DesignEnvironment::setReduceTransparency(on); }
    ~ReduceTransparency() { DesignEnvironment::setReduceTransparency(false); }
};

TEST(DesignGallery, PageBackgrounds)
{
    struct Case {
        const char* name;
        ColorScheme scheme;
        bool reduce;
    };
    for (const Case c : {Case{"light", ColorScheme::light, false}, Case{"dark", ColorScheme::dark, false},
                         Case{"reduce-transparency", ColorScheme::light, true}}) {
        ReduceTransparency reduce(c.reduce);
        for (QSize size : {QSize(640, 480), QSize(1600, 1000)}) {
            Stage stage(c.scheme, size);
            save(stage, QStringLiteral("page-background-%1-%2x%3")
                            .arg(QString::fromLatin1(c.name))
                            .arg(size.width())
                            .arg(size.height()));
        }
    }
}

TEST(DesignGallery, PanelCardHeaderAndPills)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Stage stage(scheme, QSize(560, 460));
        stage.layout->addWidget(new SectionHeader(QStringLiteral("提醒事项"), QStringLiteral("今天要完成的事")));
        auto* panel = new WharfPanel(14);
        auto* text = new QLabel(QStringLiteral("WharfPanel：圆角 8，文字背景色，细描边。"));
        panel->contentLayout()->addWidget(text);
        stage.layout->addWidget(panel);
        auto* card = new WharfCard(14);
        auto* wide = new QLabel(QStringLiteral("WharfCard 的内容被裁到圆角内"));
        wide->setAutoFillBackground(true);
        QPalette p = wide->palette();
        p.setColor(QPalette::Window, withOpacity(AppColor::appAccent(), 0.25));
        wide->setPalette(p);
        wide->setContentsMargins(-30, 0, -30, 0);
        card->contentLayout()->setContentsMargins(0, 0, 0, 0);
        wide->setMinimumHeight(60);
        card->contentLayout()->addWidget(wide);
        stage.layout->addWidget(card);
        auto* pills = new WharfPillSegmentedControl(
            {{1, QStringLiteral("全部")}, {2, QStringLiteral("今天")}, {3, QStringLiteral("本周")}}, 2);
        stage.layout->addWidget(pills);
        stage.layout->addStretch(1);
        save(stage, scheme == ColorScheme::dark ? QStringLiteral("panels-dark") : QStringLiteral("panels-light"));
    }
}

TEST(DesignGallery, Toasts)
{
    ManualClock clock;
    StatusToastCenter center(clock);
    struct Case {
        const char* name;
        QString message;
        bool undo;
    };
    const Case cases[] = {
        {"toast", QStringLiteral("已保存到随手记"), false},
        {"toast-undo", QStringLiteral("已移到最近删除"), true},
        {"toast-long", QStringLiteral("这是一条很长的提示，用来检查胶囊最多 320 宽、最多两行，超出的部分会被截断并显示省略号，"
                                      "而不会无限增高。再多写一些文字。"), true},
    };
    for (const Case& c : cases) {
        Stage stage(ColorScheme::light, QSize(640, 300));
        StatusToastOverlay overlay(center, 18, &stage);
        center.show(c.message, c.undo ? std::function<void()>([] {}) : nullptr);
        overlay.finishTransitions();
        save(stage, QString::fromLatin1(c.name));
    }
}

TEST(DesignGallery, HeatmapFromNotes)
{
    test::IsolatedHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/defaults.json"));
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const Date now = Date::fromDateTime(QDateTime(QDate(2024, 5, 8), QTime(10, 0), zone));
    const Date anchor = ActivityHeatmap::startOfWeek(now + -5 * 7 * 86400.0);
    defaults.setValue(QString::fromLatin1(ActivityHeatmap::kAnchorKey), anchor.unixSeconds());
    ManualClock clock(now);
    QList<Date> created;
    for (int day = 0; day < 38; ++day)
        for (int n = 0; n < (day * 7) % 5; ++n)
            created << anchor + (day * 86400.0 + 3600 * (9 + n));
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Stage stage(scheme, QSize(200, 120));
        auto* heatmap = new SidebarActivityHeatmap(clock, defaults);
        heatmap->setNoteCreationDates(created);
        stage.layout->addWidget(heatmap, 0, Qt::AlignRight);
        stage.show();
        save(stage, scheme == ColorScheme::dark ? QStringLiteral("heatmap-dark") : QStringLiteral("heatmap-light"));
        stage.hide();
    }
}

TEST(DesignGallery, UpdateButtonAndPopover)
{
    Stage stage(ColorScheme::light, QSize(420, 330));
    auto* button = new MacUpdateButton(AppUpdate{QStringLiteral("2.4.0"), QStringLiteral("240"),
                                                 QStringLiteral("  新增活动热力图。\n改进了同步的稳定性。\n修复了若干问题。\n"),
                                                 QUrl(QStringLiteral("https://example.org/download")), false});
    stage.layout->addWidget(button, 0, Qt::AlignLeft);
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::Box);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto* details = new UpdateDetailsView(button->appUpdate());
    details->setAutoFillBackground(true);
    QPalette p = details->palette();
    p.setColor(QPalette::Window, schemeColors(ColorScheme::light).textBackground);
    details->setPalette(p);
    frameLayout->addWidget(details);
    stage.layout->addWidget(frame, 0, Qt::AlignLeft);
    stage.layout->addStretch(1);
    save(stage, QStringLiteral("update-popover"));
}

TEST(DesignGallery, ProfileEntryAndPopover)
{
    ManualClock clock;
    StatusToastCenter toasts(clock);
    InMemoryProfileAvatarStore store;
    store.updateNickname(QStringLiteral("  林小满 "));
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Stage stage(scheme, QSize(300, 340));
        auto* sidebar = new WharfSidebarBackground;
        auto* sidebarLayout = new QVBoxLayout(sidebar);
        sidebarLayout->setContentsMargins(8, 8, 8, 8);
        auto* entry = new SidebarProfileView(store, toasts, clock);
        entry->setCloudStatus(QStringLiteral("已同步"));
        sidebarLayout->addWidget(entry);
        auto* waiting = new SidebarProfileView(store, toasts, clock);
        waiting->setCloudStatus(QStringLiteral("等待同步"));
        sidebarLayout->addWidget(waiting);
        sidebarLayout->addStretch(1);
        stage.layout->addWidget(sidebar);
        stage.show();
        entry->setShowingProfile(true);
        ASSERT_NE(entry->popover(), nullptr);
        QWidget* popover = entry->popover();
        popover->setPalette(stage.palette());
        popover->adjustSize();
        stage.layout->addStretch(1);
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        save(stage, QStringLiteral("profile-entry") + suffix);
        save(*popover, QStringLiteral("profile-popover") + suffix);
        entry->setShowingProfile(false);
        stage.hide();
    }
}

} // namespace
} // namespace pinwharf
