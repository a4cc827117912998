// The AI answer decoders and the checks the operations apply to what decodes. The first byte picks the
// answer (tagging, to-dos, note search, follow-up, memory), the rest is the model's reply text.
#include "FuzzTarget.h"

#include "ai/operations/HomeFollowUpOperation.h"
#include "ai/operations/NoteSearchOperation.h"
#include "ai/operations/NoteTaggingOperation.h"
#include "ai/operations/PersonalMemoryOperation.h"
#include "ai/operations/TaskDecompositionOperation.h"
#include "ai/service/OpenAICompatibleAIService.h"
#include "platform/Characters.h"
#include "platform/ZonedCalendar.h"

#include <cmath>

namespace pinwharf::fuzz::aiAnswers {

namespace {

// The one note id offered to the checks, so any other id in a result must have come from the
// reply.
const QUuid kOffered{QStringLiteral("11111111-1111-1111-1111-111111111111")};
// The same second that `prepareFuzzProcess` gives the shared clock, so relative dates agree
// wherever they are resolved.
const Date kNow = Date::fromUnixSeconds(1741140000);

// `fromUtf8` replaces invalid sequences, so arbitrary bytes still become a string. A reply that
// does not decode gives no value, and the readers stop there without a failure.
template <class T>
AIResult<T> decodeReply(const QByteArray& bytes)
{
    return OpenAICompatibleAIService::decodeJSONReply<T>(QString::fromUtf8(bytes));
}

void tagging(const QByteArray& bytes)
{
    const auto answer = decodeReply<NoteTagResponse>(bytes);
    if (!answer)
        return;
    // Built once and kept, as this function runs for a great many inputs.
    static const ZonedCalendar calendar("Asia/Shanghai");
    if (const auto intent = reminderIntentFromTagReply(answer->reminder, QStringLiteral("周会"),
                                                       QStringLiteral("明天下午3点开会"), kNow, calendar)) {
        const qsizetype length = characterCount(intent->title);
        FUZZ_REQUIRE(length >= 2 && length <= 160);
    }
    // The two bounds count differently: `size()` counts UTF-16 units, so two emoji of two units
    // each reach the 4, while the upper bound counts characters.
    if (answer->action)
        if (const auto title = cleanActionTitle(answer->action->title))
            FUZZ_REQUIRE(title->size() >= 4 && characterCount(*title) <= 40);
}

void todos(const QByteArray& bytes)
{
    const auto answer = decodeReply<DecompositionResponse>(bytes);
    if (!answer)
        return;
    // Both the result and its due date may be absent; a date that is present must be a finite
    // number.
    if (const auto result = taskDecompositionResult(*answer); result && result->dueDate)
        FUZZ_REQUIRE(std::isfinite(result->dueDate->referenceSeconds()));
}

void search(const QByteArray& bytes)
{
    const auto answer = decodeReply<NoteAISearchResponse>(bytes);
    if (!answer)
        return;
    const QList<NoteAISearchResult> results = acceptedSearchResults(answer->results, {kOffered});
    // One id was offered, so a reply that names it several times must still give at most one
    // result.
    FUZZ_REQUIRE(results.size() <= 1);
    for (const NoteAISearchResult& result : results) {
        FUZZ_REQUIRE(result.noteID == kOffered);
        // A NaN score fails these comparisons too, so it needs no check of its own.
        FUZZ_REQUIRE(result.score >= 0.0 && result.score <= 1.0);
        FUZZ_REQUIRE(characterCount(result.reason) <= 100);
    }
}

void followUp(const QByteArray& bytes)
{
    const auto answer = decodeReply<HomeFollowUpResponse>(bytes);
    if (!answer)
        return;
    HomeFollowUpCandidate candidate;
    candidate.noteID = kOffered;
    candidate.title = QStringLiteral("周报");
    if (const auto suggestion = homeFollowUpSuggestion(*answer, {candidate})) {
        // The suggestion must point to the offered candidate, whatever id the reply names.
        FUZZ_REQUIRE(suggestion->sourceNoteID == kOffered);
        const qsizetype length = characterCount(suggestion->question);
        FUZZ_REQUIRE(length >= 6 && length <= 120);
        FUZZ_REQUIRE(characterCount(suggestion->reason) <= 120);
    }
}

void memory(const QByteArray& bytes)
{
    const auto answer = decodeReply<PersonalMemoryResponse>(bytes);
    if (!answer)
        return;
    for (const auto& item : memoryItemsFromResponse(answer->memories, {kOffered})) {
        FUZZ_REQUIRE(std::isfinite(item.confidence));
        // An item without sources passes; one with a source that was not offered does not.
        for (const QUuid& id : item.sourceNoteIDs)
            FUZZ_REQUIRE(id == kOffered);
    }
    (void)playfulInsightFromResponse(answer->playful);
}

} // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size)
{
    // The position in this array is part of the input format: a first byte of 6 gives 6 % 5 = 1,
    // the to-do reader. Reordering or adding readers changes what saved corpus files test.
    static constexpr void (*kReaders[])(const QByteArray&) = {tagging, todos, search, followUp, memory};
    const SelectedInput input = selectVariant(data, size, std::size(kReaders));
    kReaders[input.variant](QByteArray(reinterpret_cast<const char*>(input.data), qsizetype(input.size)));
    return 0;
}

} // namespace pinwharf::fuzz::aiAnswers
