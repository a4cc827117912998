// The due-date parser and reminder-intent detection over any UTF-8 text, at a fixed moment in a fixed zone.
#include "FuzzTarget.h"

#include "platform/Characters.h"
#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "reminders/DueDateParser.h"
#include "reminders/LocalReminderIntent.h"

#include <cmath>

namespace pinwharf::fuzz::dueDate {

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // The driver fixes the clock at Wednesday 2025-03-05 10:00 in Shanghai.
    const Clock& clock = Clock::shared();
    static const ZonedCalendar calendar("Asia/Shanghai");

    if (const auto match = parseDueDate(text, clock.now(), calendar)) {
        FUZZ_REQUIRE(std::isfinite(match->date.referenceSeconds()));
        FUZZ_REQUIRE(!match->mention.isEmpty());
    }
    (void)dueDateOfText(text, clock.now(), calendar);
    (void)splitTaskSentences(text);
    (void)maskLinksAndLiterals(text);

    if (const auto intent = detectLocalReminderIntent(text, clock, calendar)) {
        const qsizetype length = characterCount(intent->title);
        FUZZ_REQUIRE(length >= 2 && length <= 160);
        if (intent->dueDate)
            FUZZ_REQUIRE(std::isfinite(intent->dueDate->referenceSeconds()));
    }
    return 0;
}

} // namespace pinwharf::fuzz::dueDate
