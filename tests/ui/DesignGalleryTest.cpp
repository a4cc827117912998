// Pictures of the design system, written for people to look at (design_gallery) and read back: each test
// probes its picture where the layout fixes a colour, a position or a size.
#include "ui/design/ActivityHeatmap.h"
#include "ui/design/UpdateButton.h"
#include "ui/design/PageBackground.h"
#include "ui/design/SectionHeader.h"
#include "ui/design/SidebarActivityHeatmap.h"
#include "ui/design/SidebarProfileView.h"
#include "ui/design/StatusToastOverlay.h"
#include "ui/design/WharfPanel.h"
#include "ui/design/WharfPillSegmentedControl.h"

#include "platform/UserDefaults.h"
#include "support/PictureProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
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

/// Writes the picture of `widget` and hands it back for probing.
QImage save(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(galleryDir() + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    return image;
}

QColor rgbF(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
QColor rgb255(int r, int g, int b, double a = 1) { return rgbF(r / 255.0, g / 255.0, b / 255.0, a); }

/// How much redder than blue a colour is: the glows make the top-right corner warm and the top-left cool.
int warmth(const QColor& c) { return c.red() - c.blue(); }

int grey(const QColor& c) { return qGray(c.rgb()); }

/// The darkest (light scheme) or brightest (dark scheme) grey in `rect`: the strongest ink drawn there.
int strongestInk(const QImage& image, const QRect& rect, ColorScheme scheme)
{
    const bool light = scheme == ColorScheme::light;
    int extreme = light ? 255 : 0;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            extreme = light ? std::min(extreme, grey(image.pixelColor(x, y))) : std::max(extreme, grey(image.pixelColor(x, y)));
    return extreme;
}

/// A page-background host of the given scheme with `content` laid out in it.
class Stage : public QWidget {
public:
    Stage(ColorScheme scheme, QSize size)
    {
        setPalette(designPalette(scheme));
        resize(size);
        background = new PageBackground(this);
        background->resize(size);
        background->lower();
        layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(16);
    }
    void resizeEvent(QResizeEvent*) override { background->resize(size()); }
    PageBackground* background;
    QVBoxLayout* layout;
};

struct ReduceTransparency {
    explicit ReduceTransparency(bool on) { DesignEnvironment::setReduceTransparency(on); }
    ~ReduceTransparency() { DesignEnvironment::setReduceTransparency(false); }
};

TEST(DesignGallery, PageBackgrounds)
{
    // The top-left corner carries the first glow over the base's top colour; the bottom centre lies beyond
    // every glow's end radius, so only the base gradient's bottom colour shows there.
    const QColor lightTop = rgb255(252, 252, 254), lightBottom = rgb255(247, 249, 252);
    const QColor darkTop = rgbF(0.075, 0.08, 0.1), darkBottom = rgbF(0.09, 0.1, 0.125);
    struct Case {
        const char* name;
        ColorScheme scheme;
        bool reduce;
        QColor corner;
        QColor floor;
    };
    const Case cases[] = {
        {"light", ColorScheme::light, false, test::composite(rgb255(212, 238, 252, 0.95), lightTop), lightBottom},
        {"dark", ColorScheme::dark, false, test::composite(rgbF(0.12, 0.34, 0.5, 0.22), darkTop), darkBottom},
        {"reduce-transparency", ColorScheme::light, true, lightTop, lightBottom},
    };
    for (const Case& c : cases) {
        ReduceTransparency reduce(c.reduce);
        for (QSize size : {QSize(640, 480), QSize(1600, 1000)}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.width()));
            Stage stage(c.scheme, size);
            const QImage image = save(stage, QStringLiteral("page-background-%1-%2x%3")
                                                 .arg(QString::fromLatin1(c.name))
                                                 .arg(size.width())
                                                 .arg(size.height()));
            const QColor topLeft = image.pixelColor(0, 0);
            const QColor topRight = image.pixelColor(size.width() - 1, 0);
            EXPECT_TRUE(test::colorNear(topLeft, c.corner, 2));
            EXPECT_TRUE(test::colorNear(image.pixelColor(size.width() / 2, size.height() - 1), c.floor, 2));
            if (c.reduce) {
                EXPECT_EQ(topRight, topLeft) << "no glow at all";
            } else {
                EXPECT_GE(warmth(topRight) - warmth(topLeft), 20) << "a warm glow top right, a cool one top left";
            }
        }
    }
}

TEST(DesignGallery, PanelCardHeaderAndPills)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const SchemeColors& colors = schemeColors(scheme);
        Stage stage(scheme, QSize(560, 460));
        auto* header = new SectionHeader(QStringLiteral("提醒事项"), QStringLiteral("今天要完成的事"));
        stage.layout->addWidget(header);
        auto* panel = new WharfPanel(14);
        auto* text = new QLabel(QStringLiteral("WharfPanel：圆角 8，文字背景色，细描边。"));
        panel->contentLayout()->addWidget(text);
        stage.layout->addWidget(panel);
        auto* card = new WharfCard(14);
        auto* wide = new QLabel(QStringLiteral("WharfCard 的内容被裁到圆角内"));
        wide->setAutoFillBackground(true);
        QPalette p = wide->palette();
        const QColor tint = withOpacity(AppColor::appAccent(), 0.25);
        p.setColor(QPalette::Window, tint);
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
        stage.layout->activate();
        const QImage image =
            save(stage, scheme == ColorScheme::dark ? QStringLiteral("panels-dark") : QStringLiteral("panels-light"));

        // The panel is filled with the text background inside its padding.
        const QRect box = panel->geometry();
        EXPECT_TRUE(test::colorNear(image.pixelColor(box.left() + 6, box.center().y()), colors.textBackground, 1));

        // The card's content reaches its edges but is cut at the rounded corners: the very corner shows the
        // page beside the card, a few points in the tint of the content.
        const QRect cardBox = card->geometry();
        EXPECT_TRUE(test::colorNear(image.pixelColor(cardBox.topLeft()), image.pixelColor(cardBox.left() - 3, cardBox.top()), 3));
        EXPECT_TRUE(test::colorNear(image.pixelColor(cardBox.right(), cardBox.top()),
                                    image.pixelColor(cardBox.right() + 3, cardBox.top()), 3));
        const QColor content = test::composite(tint, colors.textBackground);
        EXPECT_TRUE(test::colorNear(image.pixelColor(cardBox.left() + 5, cardBox.top() + 5), content, 2));

        // The section header: the title in the primary colour, the subtitle under it in the secondary one.
        const auto labels = header->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 2);
        const QRect titleRect = labels[0]->geometry().translated(header->pos());
        const QRect subtitleRect = labels[1]->geometry().translated(header->pos());
        EXPECT_GT(subtitleRect.top(), titleRect.bottom());
        const int titleInk = strongestInk(image, titleRect, scheme);
        const int subtitleInk = strongestInk(image, subtitleRect, scheme);
        if (scheme == ColorScheme::light) {
            EXPECT_LT(titleInk, 70);
            EXPECT_GT(subtitleInk, 100);
            EXPECT_LT(subtitleInk, 170);
        } else {
            EXPECT_GT(titleInk, 190);
            EXPECT_GT(subtitleInk, 100);
            EXPECT_LT(subtitleInk, 170);
        }

        // Pills share the row's width (padding 4, spacing 3); the selected one ("今天") is a text-background
        // capsule with its title in the accent colour, the others lie on the faint backing with plain titles.
        const QRect row = pills->geometry();
        const qreal pillWidth = (row.width() - 2 * 4 - 2 * 3) / 3.0;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const QRect pill(int(row.left() + 4 + i * (pillWidth + 3)), row.top() + 4, int(pillWidth), row.height() - 8);
            const QColor fill = image.pixelColor(pill.center().x(), pill.top() + 3);
            const int accentInk = test::countNear(image, pill, AppColor::appAccent(), 40);
            if (i == 1) {
                EXPECT_TRUE(test::colorNear(fill, colors.textBackground, 1));
                EXPECT_GT(accentInk, 10);
            } else {
                EXPECT_FALSE(test::colorNear(fill, colors.textBackground, 4));
                EXPECT_EQ(accentInk, 0);
            }
        }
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
    const QSize host(640, 300);
    const SchemeColors& colors = schemeColors(ColorScheme::light);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(ColorScheme::light, host);
        const QImage page = stage.grab().toImage();
        StatusToastOverlay overlay(center, 18, &stage);
        center.show(c.message, c.undo ? std::function<void()>([] {}) : nullptr);
        overlay.finishTransitions();
        const QImage image = save(stage, QString::fromLatin1(c.name));

        // Bottom centre, 18 above the window's edge, at most 320 wide; the long message fills that width and
        // the undo button keeps the capsule at least 44 high.
        const QRect capsule = overlay.capsuleGeometryInHost();
        EXPECT_EQ(capsule.bottom() + 1, host.height() - 18);
        EXPECT_NEAR(capsule.center().x() + 0.5, host.width() / 2.0, 1);
        EXPECT_LE(capsule.width(), 320);
        if (QByteArrayView(c.name) == "toast-long") {
            EXPECT_GE(capsule.width(), 300);
        }
        if (c.undo) {
            EXPECT_GE(capsule.height(), 44);
        }

        // The capsule is painted there: just inside each edge the material over the page darkened by the
        // capsule's shadow (black at 0.12), not just outside.
        auto isCapsule = [&](QPoint at) {
            const QColor shaded = test::composite(QColor::fromRgbF(0, 0, 0, 0.12f), page.pixelColor(at));
            return test::colorDistance(image.pixelColor(at), test::composite(colors.regularMaterial, shaded)) <= 2;
        };
        const int midY = capsule.center().y(), midX = capsule.center().x();
        for (const QPoint inside : {QPoint(capsule.left() + 3, midY), QPoint(capsule.right() - 3, midY),
                                    QPoint(midX, capsule.bottom() - 2), QPoint(midX, capsule.top() + 2)})
            EXPECT_TRUE(isCapsule(inside)) << inside.x() << "," << inside.y();
        for (const QPoint outside : {QPoint(capsule.left() - 3, midY), QPoint(capsule.right() + 3, midY),
                                     QPoint(midX, capsule.bottom() + 3), QPoint(midX, capsule.top() - 3)})
            EXPECT_FALSE(isCapsule(outside)) << outside.x() << "," << outside.y();

        // The message in the primary colour; "撤销" in the accent colour at the trailing end.
        EXPECT_LT(strongestInk(image, capsule.adjusted(18, 8, c.undo ? -60 : -18, -8), ColorScheme::light), 80);
        const QRect trailing(capsule.right() - 60, capsule.top(), 60, capsule.height());
        const QRect leading(capsule.left(), capsule.top(), capsule.width() - 60, capsule.height());
        EXPECT_EQ(test::countNear(image, trailing, AppColor::appAccent(), 40) > 10, c.undo);
        EXPECT_EQ(test::countNear(image, leading, AppColor::appAccent(), 40), 0);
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
    // Day d after the anchor Monday has (7d mod 5) notes: 0, 2, 4, 1, 3, 0, 2, ...
    QList<Date> created;
    for (int day = 0; day < 38; ++day)
        for (int n = 0; n < (day * 7) % 5; ++n)
            created << anchor + (day * 86400.0 + 3600 * (9 + n));
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        Stage stage(scheme, QSize(200, 150));
        const QImage page = stage.grab().toImage();
        auto* heatmap = new SidebarActivityHeatmap(clock, defaults);
        heatmap->setNoteCreationDates(created);
        stage.layout->addWidget(heatmap, 0, Qt::AlignRight);
        stage.show();
        const QImage image =
            save(stage, scheme == ColorScheme::dark ? QStringLiteral("heatmap-dark") : QStringLiteral("heatmap-light"));
        stage.hide();

        // The grid sits at the trailing bottom of the view: 12 columns and 7 rows of 8-point squares, 2.5
        // apart. A square shows where the picture differs from the bare page.
        const QRect view = heatmap->geometry();
        const qreal gridLeft = view.right() + 1 - (12 * 8 + 11 * 2.5), gridTop = view.bottom() + 1 - (7 * 8 + 6 * 2.5);
        auto centre = [&](int column, int row) {
            return QPoint(int(gridLeft + column * 10.5 + 4), int(gridTop + row * 10.5 + 4));
        };
        auto drawnAt = [&](int x, int y) { return test::colorDistance(image.pixelColor(x, y), page.pixelColor(x, y)) > 5; };
        for (int row = 0; row < 7; ++row) {
            const int y = centre(0, row).y();
            const auto cells = test::runs(0, image.width() - 1, [&](int x) { return drawnAt(x, y); });
            EXPECT_EQ(cells.size(), 12u) << "row " << row;
        }
        for (int column = 0; column < 12; ++column) {
            const int x = centre(column, 0).x();
            const auto cells = test::runs(int(gridTop) - 4, image.height() - 1, [&](int y) { return drawnAt(x, y); });
            EXPECT_EQ(cells.size(), 7u) << "column " << column;
        }

        // The anchor week is the first column: Monday without notes, Tuesday 2, Wednesday 4 (opaque accent),
        // Thursday 1; this week (column 5) has 4 notes on its Wednesday; future weeks are empty.
        const QColor accent = AppColor::appAccent();
        auto at = [&](int column, int row) { return image.pixelColor(centre(column, row)); };
        auto pageAt = [&](int column, int row) { return page.pixelColor(centre(column, row)); };
        EXPECT_TRUE(test::colorNear(at(0, 2), accent, 1));
        EXPECT_TRUE(test::colorNear(at(5, 2), accent, 1));
        EXPECT_TRUE(test::colorNear(at(0, 1), test::composite(withOpacity(accent, 0.64), pageAt(0, 1)), 2));
        EXPECT_TRUE(test::colorNear(at(0, 3), test::composite(withOpacity(accent, 0.34), pageAt(0, 3)), 2));
        for (const QPoint empty : {QPoint(0, 0), QPoint(11, 6)}) {
            const int shift = grey(at(empty.x(), empty.y())) - grey(pageAt(empty.x(), empty.y()));
            EXPECT_GE(scheme == ColorScheme::light ? -shift : shift, 6) << "a faint square, darker on light, lighter on dark";
            EXPECT_LT(std::abs(shift), 25);
        }
    }
}

TEST(DesignGallery, UpdateButtonAndPopover)
{
    Stage stage(ColorScheme::light, QSize(420, 330));
    const QImage page = stage.grab().toImage();
    auto* button = new UpdateButton(AppUpdate{QStringLiteral("2.4.0"), QStringLiteral("240"),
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
    stage.layout->activate();
    const QImage image = save(stage, QStringLiteral("update-popover"));

    // The capsule keeps its ideal size: 28 high, the symbol and "更新" with 8 points on either side.
    const QRect capsule = button->geometry();
    EXPECT_EQ(capsule.height(), 28);
    const QColor material = schemeColors(ColorScheme::light).regularMaterial;
    auto isCapsule = [&](QPoint at) {
        return test::colorDistance(image.pixelColor(at), test::composite(material, page.pixelColor(at))) <= 1;
    };
    const int midY = capsule.center().y();
    EXPECT_TRUE(isCapsule({capsule.left() + 4, midY}));
    EXPECT_TRUE(isCapsule({capsule.right() - 4, midY}));
    EXPECT_FALSE(isCapsule({capsule.left() - 3, midY}));
    EXPECT_FALSE(isCapsule({capsule.right() + 3, midY}));
    QRect ink;
    for (int y = capsule.top() + 2; y <= capsule.bottom() - 2; ++y)
        for (int x = capsule.left() + 2; x <= capsule.right() - 2; ++x)
            if (grey(image.pixelColor(x, y)) < 160)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.left() - capsule.left(), 8, 1);
    EXPECT_NEAR(capsule.right() - ink.right(), 8, 2);

    // The details: 320 wide, the title with the version, the notes trimmed, and the two buttons at the
    // trailing end, "立即更新" (accent filled) last.
    EXPECT_EQ(details->width(), 320);
    EXPECT_EQ(details->titleLabel()->text(), QStringLiteral("文珞 2.4.0 已可更新。"));
    ASSERT_NE(details->notesArea(), nullptr);
    auto* notes = qobject_cast<QLabel*>(details->notesArea()->widget());
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->text(), QStringLiteral("新增活动热力图。\n改进了同步的稳定性。\n修复了若干问题。"));
    const QRect later = details->laterButton()->geometry(), now = details->updateNowButton()->geometry();
    EXPECT_LT(later.right(), now.left());
    EXPECT_NEAR(details->width() - 1 - now.right(), 16, 1);
    const QRect nowInStage(details->updateNowButton()->mapTo(&stage, QPoint(0, 0)), now.size());
    EXPECT_GT(test::countNear(image, nowInStage, AppColor::appAccent(), 2), nowInStage.width() * nowInStage.height() / 3);
}

TEST(DesignGallery, ProfileEntryAndPopover)
{
    ManualClock clock;
    StatusToastCenter toasts(clock);
    InMemoryProfileAvatarStore store;
    store.updateNickname(QStringLiteral("  林小满 "));
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const SchemeColors& colors = schemeColors(scheme);
        Stage stage(scheme, QSize(300, 340));
        auto* sidebar = new WharfSidebarBackground;
        auto* sidebarLayout = new QVBoxLayout(sidebar);
        sidebarLayout->setContentsMargins(8, 8, 8, 8);
        auto* entry = new SidebarProfileView(store, toasts, clock);
        entry->setCloudStatus(LocalizedText(QStringLiteral("已同步")));
        sidebarLayout->addWidget(entry);
        auto* waiting = new SidebarProfileView(store, toasts, clock);
        waiting->setCloudStatus(LocalizedText(QStringLiteral("等待同步")));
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
        stage.layout->activate();
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        const QImage image = save(stage, QStringLiteral("profile-entry") + suffix);
        const QImage popoverImage = save(*popover, QStringLiteral("profile-popover") + suffix);

        // Each entry is 44 high; its status dot is green for "已同步" and orange for "等待同步", and the trimmed
        // name is drawn in the primary colour.
        for (const auto& [view, dot, other] : {std::tuple{entry, colors.green, colors.orange},
                                               std::tuple{waiting, colors.orange, colors.green}}) {
            const QRect box(view->mapTo(&stage, QPoint(0, 0)), view->size());
            EXPECT_EQ(box.height(), 44);
            EXPECT_GE(test::countNear(image, box, dot, 3), 4);
            EXPECT_EQ(test::countNear(image, box, other, 3), 0);
            const QRect text(box.left() + 6 + 30 + 10, box.top(), box.width() - 52, box.height() / 2);
            EXPECT_EQ(strongestInk(image, text, scheme) < 90, scheme == ColorScheme::light);
            EXPECT_EQ(strongestInk(image, text, scheme) > 170, scheme == ColorScheme::dark);
        }

        // The popover is 270 wide; its field holds the nickname as stored.
        EXPECT_EQ(popoverImage.width(), 270);
        ASSERT_NE(entry->nicknameField(), nullptr);
        EXPECT_EQ(entry->nicknameField()->text(), QStringLiteral("  林小满 "));
        entry->setShowingProfile(false);
        stage.hide();
    }
}

} // namespace
} // namespace pinwharf
