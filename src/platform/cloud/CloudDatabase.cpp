/*
 * Narrows a fetch of several records down to one: a failure of the whole call is passed on as it
 * is, otherwise the outcome with the matching name is moved out of the list.
 */
#include "platform/cloud/CloudDatabase.h"

namespace pinwharf {

CloudResult<CloudRecord> CloudDatabase::fetchRecord(const QString& recordName,
                                                    const std::optional<QStringList>& desiredKeys)
{
    CloudResult<QList<CloudRecordOutcome>> outcomes = fetchRecords({recordName}, desiredKeys);
    if (!outcomes)
        return std::unexpected(outcomes.error());
    for (CloudRecordOutcome& outcome : *outcomes)
        if (outcome.recordName == recordName)
            return std::move(outcome.result);
    return std::unexpected(CloudError::make(CloudError::Code::internalError, QStringLiteral("record missing from the answer")));
}

} // namespace pinwharf
