/*
 * Stores three factory lambdas in the page's component table, each called with the view and a
 * parent and returning a widget that belongs to that parent. The widgets get their model, store
 * and clock from the view, so they share the page's services. The composer and the card can be
 * made without an app model; the reminders factory then returns null.
 */
#include "ui/today/composer/TodayComposerComponents.h"

#include "app/AppModel.h"
#include "ui/design/DesignSystem.h"
#include "ui/today/TodayPageComponents.h"
#include "ui/today/TodayView.h"
#include "ui/today/composer/TodayCollectionCard.h"
#include "ui/today/composer/TodayComposer.h"
#include "ui/today/composer/TodayRemindersSection.h"

namespace pinwharf {

void installTodayComposerComponents(TodayPageComponents& components)
{
    components.composer = [](TodayView& view, QWidget* parent) -> QWidget* {
        auto* composer =
            new TodayComposer({.appModel = view.appModel(), .noteStore = &view.noteStore(), .clock = &view.clock()},
                              parent);
        // Passes the page's focus requests on to the composer. Qt drops the connection when either
        // end is destroyed, so neither has to undo it.
        QObject::connect(&view, &TodayView::composeFocusRequestChanged, composer, &TodayComposer::setFocusRequest);
        return composer;
    };
    components.remindersSection = [](TodayView& view, QWidget* parent) -> QWidget* {
        if (!view.appModel())
            return nullptr;
        // The section is the page's child: the page outlives it.
        return new TodayRemindersSection({.appModel = view.appModel(),
                                          .clock = &view.clock(),
                                          .calendar = [page = &view] { return page->calendar(); },
                                          .onShowAll = [page = &view] { page->openTab(AppTab::reminders); }},
                                         parent);
    };
    components.collectionCard = [](TodayView& view, const DailyTopicCollection& collection, qsizetype index,
                                   QWidget* parent) -> QWidget* {
        TodayCollectionCard::Environment environment{.noteStore = &view.noteStore(), .clock = &view.clock()};
        // Toasts come from the app model; without one the pointer stays null, as the environment
        // leaves it.
        if (view.appModel())
            environment.toasts = &view.appModel()->toasts();
        return new TodayCollectionCard(collection, collectionTint(index, colorSchemeOf(&view)), environment, parent);
    };
}

} // namespace pinwharf
