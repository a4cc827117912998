// Pictures of the real view's cards and panels, with the app in the light and in the dark scheme. They land in the
// build folder for people to look at; the map keeps its own night look, so both schemes must give the same picture.
#include "StarMapViewFixture.h"

#include "support/PictureProbe.h"
#include "ui/starmap/StarMapCards.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The environment variable replaces the folder set at build time. mkpath() also succeeds when the
// folder already exists.
QString starMapPicturesDir()
{
    const QString dir = qEnvironmentVariable("PINWHARF_STARMAP_PICTURES", QStringLiteral(PINWHARF_STARMAP_PICTURES));
    QDir().mkpath(dir);
    return dir;
}

// Counts pixels whose largest channel difference is above the tolerance: with 8, a difference of
// (3, 9, 0) counts and (8, 8, 8) does not. Just the area both images share is compared, so callers
// check the sizes separately.
int differingPixels(const QImage& a, const QImage& b, int tolerance)
{
    // Both are RGB32.
    int count = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            count += std::max({std::abs(qRed(rowA[x]) - qRed(rowB[x])), std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                               std::abs(qBlue(rowA[x]) - qBlue(rowB[x]))})
                     > tolerance;
    }
    return count;
}

// Puts the app into a scheme for the life of the object. The old palette is saved in the
// initialiser, before the body replaces it, and comes back even when a test returns early.
struct StarMapSchemeScope {
    explicit StarMapSchemeScope(ColorScheme scheme) : saved(QApplication::palette())
    {
        QApplication::setPalette(designPalette(scheme));
    }
    ~StarMapSchemeScope() { QApplication::setPalette(saved); }
    QPalette saved;
};

class StarMapPictures : public StarMapViewTest {
protected:
    void SetUp() override
    {
        // Still filaments: the same sky in every picture.
        DesignEnvironment::setReduceMotion(true);
        // Topics go round by number, and each fifth note also gets the next one: note 5 has
        // topics[1] and topics[2], note 15 has topics[2] and topics[0].
        const QStringList topics{QStringLiteral("产品规划"), QStringLiteral("读书笔记"), QStringLiteral("旅行")};
        for (int i = 1; i <= 18; ++i) {
            QStringList own{topics[(i - 1) % 3]};
            if (i % 5 == 0)
                own.append(topics[i % 3]);
            scene.add(i, own, QStringLiteral("第 %1 条随手记的正文，讲了一些要紧的事。").arg(i));
        }
        // Joins each note to the one three further on, wrapping at 18: 1 goes to 4, 16 to 1 and 18
        // to 3. The strength steps through 0.35, 0.55, 0.75 and 0.95 with i % 4.
        for (int i = 1; i <= 18; ++i)
            scene.relate(i, (i + 2) % 18 + 1, 0.35 + 0.6 * double(i % 4) / 3);
        // The ring above does not join 2 and 9. This extra line is the one the reason card
        // explains and the last flight follows, so those steps fail without it.
        scene.relate(2, 9, 0.92);
    }
    // The setting is shared by the whole process, so it must not leak into the next test.
    void TearDown() override { DesignEnvironment::setReduceMotion(false); }

    QImage picture(const QString& name, ColorScheme scheme)
    {
        // Lets running animations finish and pending events arrive before the grab, so that two
        // runs catch the view in the same state.
        settle();
        QApplication::processEvents();
        // RGB32 gives the four-byte pixels that differingPixels() reads straight from the scan
        // lines.
        const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString suffix = scheme == ColorScheme::light ? QStringLiteral("-light") : QStringLiteral("-dark");
        EXPECT_TRUE(image.save(starMapPicturesDir() + QLatin1Char('/') + name + suffix + QStringLiteral(".png")));
        return image;
    }
    QPushButton* previewAction() const
    {
        // Null when no preview is open or it has no such button, so callers test the result before
        // clicking.
        return view->notePreview() ? view->notePreview()->findChild<QPushButton*>(QStringLiteral("journeyActionButton"))
                                   : nullptr;
    }

    /// The map, the reason card, the preview, the journey panel with its arrival card and the completion card,
    /// in that order (a flight is saved too; its filaments move with the clock, so it is not compared).
    QList<std::pair<QString, QImage>> journeyPictures(ColorScheme scheme)
    {
        // Declared first, so the scheme holds until the function returns. The view is reset before
        // that and does not see the palette change back.
        StarMapSchemeScope scope(scheme);
        QList<std::pair<QString, QImage>> shots;
        showView(QSize(1100, 760));
        shots.append({QStringLiteral("map"), picture(QStringLiteral("map"), scheme)});

        // The result is dereferenced without a check and relies on the 2–9 relation from SetUp().
        viewModel().showRelationshipReason(*viewModel().layout().edgeSegmentBetween(numberedID(2), numberedID(9)));
        EXPECT_TRUE(view->reasonCard() && view->reasonCard()->isVisible());
        shots.append({QStringLiteral("reason-card"), picture(QStringLiteral("reason-card"), scheme)});
        // Closed again so that the card does not appear in the next picture.
        viewModel().closeReasonCard();

        // Goes through a real click at the star's place on the screen, so hit testing is covered
        // as well as the preview.
        click(onScreen(starPoint(2)));
        EXPECT_TRUE(view->notePreview() && previewAction());
        shots.append({QStringLiteral("note-preview"), picture(QStringLiteral("note-preview"), scheme)});

        if (QPushButton* start = previewAction())
            start->click();
        EXPECT_TRUE(view->journeyPanel()->isVisible());
        EXPECT_TRUE(view->arrivalCard() && view->arrivalCard()->isVisible());
        shots.append({QStringLiteral("journey-arrival"), picture(QStringLiteral("journey-arrival"), scheme)});

        // Motion is let back in just for the flight and switched off again before the next
        // compared picture.
        DesignEnvironment::setReduceMotion(false);
        view->journeyPanel()->wideButton()->click();
        clock.advance(0.9);
        QApplication::processEvents();
        EXPECT_TRUE(viewModel().state().journeyFlight);
        // Grabbed directly, because picture() would settle the view first and the flight would be
        // over.
        const QImage flight = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        flight.save(starMapPicturesDir() + QStringLiteral("/journey-flight")
                    + (scheme == ColorScheme::light ? QStringLiteral("-light.png") : QStringLiteral("-dark.png")));
        settle();
        DesignEnvironment::setReduceMotion(true);

        // Every other star visited: the next arrival ends the journey.
        QSet<QUuid> visited;
        // Note 9 is left out, so it is the one star still to reach.
        for (const NoteNode& node : viewModel().layout().noteNodes)
            if (node.id != numberedID(9))
                visited.insert(node.id);
        const QString edge = viewModel().layout().edgeSegmentBetween(numberedID(2), numberedID(9))->relationship.id;
        // The journey is set up anew at note 2 with the hop to 9 as its next step. The flight must
        // use the same edge id.
        viewModel().beginJourney(numberedID(2), JourneyHop{numberedID(9), edge}, visited);
        viewModel().startJourneyFlight(numberedID(9), edge, false);
        // Long enough for the flight to land and the completion card to appear.
        clock.advance(4);
        EXPECT_TRUE(view->completionCard() && view->completionCard()->isVisible());
        shots.append({QStringLiteral("completion"), picture(QStringLiteral("completion"), scheme)});
        view.reset();
        return shots;
    }
};

TEST_F(StarMapPictures, CardsAndPanelsKeepTheNightLookInEitherScheme)
{
    const auto light = journeyPictures(ColorScheme::light);
    const auto dark = journeyPictures(ColorScheme::dark);
    // The loop below pairs the pictures by index, so both lists must have the same length.
    ASSERT_EQ(light.size(), dark.size());
    for (qsizetype i = 0; i < light.size(); ++i) {
        SCOPED_TRACE(light[i].first.toStdString());
        EXPECT_EQ(light[i].second.size(), dark[i].second.size());
        // Up to 399 pixels may differ by more than 8 in some channel, which leaves room for small
        // differences. A panel in the wrong scheme would change far more.
        EXPECT_LT(differingPixels(light[i].second, dark[i].second, 8), 400) << "the app's scheme shows through";
        // A night sky: the corners are dark.
        EXPECT_LT(qGray(dark[i].second.pixel(dark[i].second.width() - 3, dark[i].second.height() / 2)), 60);
    }
}

TEST_F(StarMapPictures, StatusOverlayAndReduceTransparency)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        StarMapSchemeScope scope(scheme);
        // Set before the view is built and cleared after it is gone, so the whole life of the view
        // runs under one setting.
        DesignEnvironment::setReduceTransparency(true);
        showView(QSize(1100, 760));
        const QImage reduced = picture(QStringLiteral("reduce-transparency"), scheme);
        EXPECT_LT(qGray(reduced.pixel(3, reduced.height() / 2)), 60);
        view.reset();
        DesignEnvironment::setReduceTransparency(false);

        // With an empty archive the map has no relations to show and the status overlay takes its
        // place. The scene is kept aside because the second scheme needs it again for its first
        // picture.
        const NoteRelationshipArchive kept = scene.archive;
        scene.archive = {};
        // The names also become the file names of the pictures.
        const struct {
            const char* name;
            NoteRelationshipGenerationStatus status;
        } states[] = {{"status-generating", NoteRelationshipGenerationStatus::generating(3, 12)},
                      {"status-failed", NoteRelationshipGenerationStatus::failed(QStringLiteral("网络连接已断开"))}};
        for (const auto& s : states) {
            // The status goes into the store before the view is made, so the view starts out with
            // it.
            store->setStatus(s.status);
            showView(QSize(1100, 760));
            EXPECT_TRUE(view->showsStatusOverlay());
            const QImage image = picture(QString::fromLatin1(s.name), scheme);
            EXPECT_LT(qGray(image.pixel(3, image.height() / 2)), 60) << s.name;
            view.reset();
        }
        scene.archive = kept;
    }
}

} // namespace
