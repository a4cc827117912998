/*
 * Lays out real settings widgets and measures the outcome: which sections and dividers are
 * visible, how wide the column gets, which tint a symbol shows when grabbed as an image, and what
 * a switch reports to the settings store and to accessibility. Geometry is mostly read after the
 * widgets are shown and pending events have run, since layouts settle there. The fixture supplies
 * the light palette and a fresh store, and puts the palette back when a test ends.
 */
#include "SettingsTestSupport.h"
#include "ui/design/PageBackground.h"
#include "ui/settings/AgentAccessFrame.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/settings/SettingsSwitch.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <memory>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

using SettingsFormStyle = SettingsTest;

TEST_F(SettingsFormStyle, EmptySectionsVanishDividersStandBetweenVisibleRowsFootersWrap)
{
    SettingsForm form;
    form.resize(620, 700);
    // A header and a footer do not keep a section alive: with no row added it stays hidden
    // although the form is shown.
    SettingsFormSection* empty = form.addSection(QStringLiteral("空的"), QStringLiteral("脚注"));
    SettingsFormSection* single = form.addSection(QStringLiteral("一行"));
    single->addRow(new QLabel(QStringLiteral("one")));
    const QString longFooter = QStringLiteral("很长的说明文字").repeated(20);
    SettingsFormSection* three = form.addSection(std::nullopt, longFooter);
    QList<QWidget*> rows;
    for (int i = 0; i < 3; ++i) {
        rows.append(new QLabel(QString::number(i)));
        three->addRow(rows.last());
    }
    form.show();
    QCoreApplication::processEvents();

    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(single->isVisible());
    // Dividers count the gaps between visible rows: one row gives 0, three rows give 2, and once
    // the middle one hides below, the remaining two give 1.
    EXPECT_EQ(single->card()->visibleDividerCount(), 0);
    EXPECT_EQ(three->card()->visibleDividerCount(), 2);
    EXPECT_GE(rows[0]->parentWidget()->height(), SettingsCard::kRowMinimumHeight);
    // A row that hides itself takes its divider along; with all rows hidden the section goes too.
    rows[1]->hide();
    EXPECT_EQ(three->card()->visibleDividerCount(), 1);
    rows[0]->hide();
    rows[2]->hide();
    EXPECT_FALSE(three->isVisible());
    // Showing a row inside a hidden section must bring the section back, so the section has to go
    // by whether its rows were explicitly hidden, not by whether they are on screen.
    rows[2]->show();
    EXPECT_TRUE(three->isVisible());
    EXPECT_EQ(three->card()->visibleDividerCount(), 0);

    QCoreApplication::processEvents();
    QLabel* footer = three->footerLabel();
    EXPECT_GT(footer->height(), 2 * footer->fontMetrics().height());
    EXPECT_LE(footer->width(), SettingsForm::kMaximumColumnWidth);
}

TEST_F(SettingsFormStyle, TheColumnKeepsItsWidthAndStaysCentredInAWideWindow)
{
    SettingsForm form;
    form.resize(1000, 700);
    form.addSection(QStringLiteral("头"))->addRow(new QLabel(QStringLiteral("row")));
    form.show();
    QCoreApplication::processEvents();
    QWidget* column = form.column();
    EXPECT_EQ(column->width(), SettingsForm::kMaximumColumnWidth);
    const int hostWidth = column->parentWidget()->width();
    EXPECT_NEAR(column->geometry().center().x(), hostWidth / 2, 1);
    EXPECT_EQ(column->y(), SettingsForm::kTopInset);

    form.resize(500, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(column->width(), column->parentWidget()->width() - 2 * SettingsForm::kSideInset);
}

TEST_F(SettingsFormStyle, RowLabelTintFollowsTheAppearanceLiveAndSubtitlesGrowTheRow)
{
    QWidget stage;
    auto* layout = new QVBoxLayout(&stage);
    auto* plain = new SettingsRowLabel(QStringLiteral("globe"), QStringLiteral("应用语言"));
    auto* long_ = new SettingsRowLabel(QStringLiteral("globe"), QStringLiteral("应用语言"),
                                       QStringLiteral("一段会换行的很长的说明").repeated(8));
    auto* unknown = new SettingsRowLabel(QStringLiteral("no.such.symbol"), QStringLiteral("标题"));
    layout->addWidget(plain);
    layout->addWidget(long_);
    layout->addWidget(unknown);
    stage.setFixedWidth(320);
    stage.show();
    QCoreApplication::processEvents();

    SettingsSymbolFrame* frame = plain->symbolFrame();
    EXPECT_TRUE(containsColor(frame->grab().toImage(), settingsIconTint(ColorScheme::light)));
    // The palette change is all the row is told; the same frame must then paint the dark tint, and
    // the pointer is compared to rule out a rebuilt row.
    QApplication::setPalette(designPalette(ColorScheme::dark));
    QCoreApplication::processEvents();
    EXPECT_EQ(plain->symbolFrame(), frame);
    EXPECT_TRUE(containsColor(frame->grab().toImage(), settingsIconTint(ColorScheme::dark)));
    EXPECT_FALSE(containsColor(frame->grab().toImage(), settingsIconTint(ColorScheme::light)));
    EXPECT_EQ(settingsIconTint(ColorScheme::dark), QColor::fromRgbF(0.61f, 0.81f, 0.76f));

    EXPECT_GT(long_->height(), plain->height() + plain->titleLabel()->height());
    EXPECT_EQ(unknown->symbolFrame()->size(), QSize(22, 22));
    // An unknown symbol still takes its 22 by 22 space, so titles line up in a list that mixes
    // known and unknown names.
    EXPECT_EQ(unknown->titleLabel()->x(), plain->titleLabel()->x());
    const QImage empty = unknown->symbolFrame()->grab().toImage();
    // A tolerance of 40 per channel instead of 3 also catches tints slightly blended at the edges,
    // so false means nothing close to the tint was drawn.
    EXPECT_FALSE(containsColor(empty, settingsIconTint(ColorScheme::dark), 40));
}

TEST_F(SettingsFormStyle, SwitchRowToggleIsASpaceToggledCheckableButtonNamedByItsLabel)
{
    auto* label = new SettingsRowLabel(QStringLiteral("icloud"), QStringLiteral("随手记同步"));
    SettingsSwitchRow row(label);
    row.resize(400, 41);
    row.show();
    SettingsSwitch* toggle = row.toggle();
    // Nothing has been stored under this key yet, so the switch being on shows how an unset value
    // reads.
    bindSwitchToSetting(*toggle, defaults, QStringLiteral("Pinwharf.sync.notes.enabled"));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_GE(toggle->x() - (label->x() + label->width()), SettingsSwitchRow::kMinimumGap);

    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Pinwharf.sync.notes.enabled")), false);
    // The binding runs both ways: the key press above wrote to the store, and this write moves the
    // switch at once, with no event processing in between.
    defaults.setValue(QStringLiteral("Pinwharf.sync.notes.enabled"), true);
    EXPECT_TRUE(toggle->isChecked());

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("随手记同步"));
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_TRUE(accessible->state().checked);
    // The label is read once, from the switch; its symbol never.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(label)->state().invisible);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(label->symbolFrame())->state().invisible);
}

} // namespace

namespace {

TEST_F(SettingsFormStyle, AgentAccessPageIsFramedOnlyAsASheet)
{
    auto* inline_ = new QWidget;
    // Without a sheet the page comes back unwrapped and still belongs to the caller, hence the
    // delete.
    EXPECT_EQ(frameAgentAccessPage(inline_, false), inline_);
    delete inline_;

    auto* page = new QWidget;
    // The sheet becomes the page's parent, so destroying the sheet destroys the page too and only
    // the sheet needs an owner.
    std::unique_ptr<QWidget> sheet(frameAgentAccessPage(page, true));
    EXPECT_EQ(sheet->size(), QSize(480, 560));
    EXPECT_EQ(page->parentWidget(), sheet.get());
    EXPECT_EQ(page->geometry(), sheet->rect());
    EXPECT_TRUE(sheet->findChild<PageBackground*>());
}

} // namespace
