/*
 * Gives tests a capture view wired to live stores on disk and to a clock they move by hand. The
 * constructor shares the clock, loads the note store from an empty list and builds the station;
 * environment() then lends these same objects to each view that makeView() builds. Store and
 * station work runs on their own queues, so a test acts, calls settle() or advance(), and then
 * checks. The destructor takes down views, station and store before it lets go of the clock.
 */
#pragma once

#include "app/StatusToastCenter.h"
#include "capture/ClipboardHistoryService.h"
#include "capture/FloatingCaptureStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/capture/FloatingMemoTextView.h"
#include "ui/capture/UnifiedCaptureView.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>

#include <memory>
#include <vector>

namespace pinwharf::test {

/// The capture view over a real note store and a real station in private folders, on a manual clock, with
/// the tagging recorded.
class FloatingCaptureFixture : public ::testing::Test {
protected:
    struct Tagging {
        QUuid id;
        QString title;
        QString text;
        friend bool operator==(const Tagging&, const Tagging&) = default;
    };

    // Only EXPECT_ macros appear here because GoogleTest's ASSERT_ ones need a function returning
    // void. A failed setup step is therefore reported, but the constructor carries on.
    FloatingCaptureFixture()
    {
        Clock::setShared(&clock);
        EXPECT_TRUE(makePrivateDirectories(dataFolder()));
        // The empty list must be on disk before the store is built, so that its load starts from
        // known contents.
        EXPECT_TRUE(writeFileAtomically(dataFolder() + QStringLiteral("/notes.json"), encodeJson(QList<NoteRecord>())));
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = dataFolder();
        store = std::make_unique<NoteStore>(std::move(env));
        EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        station = std::make_unique<ClipboardHistoryService>(clock, folder.path() + QStringLiteral("/station"),
                                                            folder.path() + QStringLiteral("/exports"));
        settle();
    }
    ~FloatingCaptureFixture() override
    {
        // Views hold raw pointers to the store, the station and other members, so they go first.
        // The shared clock is unset last, while the clock object still exists, because members are
        // destroyed after this body.
        views.clear();
        station.reset();
        store.reset();
        Clock::setShared(nullptr);
    }

    [[nodiscard]] QString dataFolder() const { return folder.path() + QStringLiteral("/data"); }

    UnifiedCaptureView::Environment environment()
    {
        UnifiedCaptureView::Environment env;
        env.capture = &capture;
        env.noteStore = store.get();
        env.toasts = &toasts;
        env.clipboardHistory = station.get();
        env.clock = &clock;
        env.scheduleAutomaticTagging = [this](const QUuid& id, const QString& title, const QString& text) {
            taggings.push_back({id, title, text});
        };
        return env;
    }

    /// A capture view at the panel's size, shown and settled.
    UnifiedCaptureView& makeView(std::function<void(bool)> onPinnedChanged = {}, bool show = true)
    {
        // Each view sits behind its own pointer, so a reference returned earlier stays valid when
        // the vector grows.
        views.push_back(std::make_unique<UnifiedCaptureView>(environment(), std::move(onPinnedChanged)));
        UnifiedCaptureView& view = *views.back();
        view.resize(344, 192);
        if (show) {
            view.show();
            view.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        }
        settle();
        return view;
    }

    void settle()
    {
        // Events handled in one round may queue more work, and queued work may post more events,
        // so a single round could stop halfway through a chain.
        for (int i = 0; i < 4; ++i) {
            if (store)
                store->localPersistenceQueue().sync([] {});
            if (station)
                station->queue().sync([] {});
            QCoreApplication::processEvents();
        }
    }

    void advance(double seconds)
    {
        clock.advance(seconds);
        settle();
    }

    /// Types into the editor one key per character, as a keyboard or an input method's commit would.
    static void type(FloatingMemoTextView* view, const QString& text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A surrogate pair must travel in one key event, since half of it is not a character.
            // For a letter followed by an emoji, size 3, the lengths are 1 and 2, and the step
            // below moves i past the second half.
            const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(i, length));
            QCoreApplication::sendEvent(view, &press);
            i += length - 1;
        }
    }

    static QByteArray pngOfSize(int width, int height, QColor color = Qt::red)
    {
        // QImage leaves new pixels uninitialised, so the fill is what makes the encoded picture
        // predictable.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    [[nodiscard]] QList<NoteRecord> notes() const { return store->notes(); }
    [[nodiscard]] QString bodyOf(const NoteRecord& note) { return store->plainText(note); }
    [[nodiscard]] std::optional<QString> toastMessage() const
    {
        return toasts.toast() ? std::optional(toasts.toast()->message) : std::nullopt;
    }

    QTemporaryDir folder;
    // Declared before toasts, which is constructed with it.
    ManualClock clock{Date(800'000'000)};
    StatusToastCenter toasts{clock};
    FloatingCaptureStore capture;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<ClipboardHistoryService> station;
    std::vector<Tagging> taggings;
    std::vector<std::unique_ptr<UnifiedCaptureView>> views;
};

} // namespace pinwharf::test
