#pragma once

#include "platform/cloud/CloudError.h"

#include <QtCore/QStringList>

#include <optional>
#include <utility>

namespace pinwharf {

/// What the signed-in account may do with the database.
enum class CloudAccountStatus { available, noAccount, restricted, temporarilyUnavailable, couldNotDetermine };

/// Where a query page ends; hand it back to continue after it.
struct CloudQueryCursor {
    QString recordType;
    std::optional<QStringList> desiredKeys;
    QString afterRecordName;
    int resultsLimit = 0;
};

struct CloudQueryPage {
    QList<CloudRecord> records;
    /// Present while more records follow.
    std::optional<CloudQueryCursor> cursor;
};

/// One record's outcome in a fetch by name or a modify: the record as the server holds it, or its failure.
struct CloudRecordOutcome {
    QString recordName;
    CloudResult<CloudRecord> result;
};

struct CloudModifyResult {
    /// One entry per record to save, in their order.
    QList<CloudRecordOutcome> perRecord;
    /// `partialFailure` when any record failed.
    std::optional<CloudError> operationError;
};

/// The user's cloud database: a private side keyed by (account, record name), which one account can never read or
/// change for another, and a public side that accepts new records only. Every call blocks: make calls on one
/// worker thread (the owning service's queue), never on the GUI thread.
class CloudDatabase {
public:
    struct Limits {
        int maxRecordsPerModify = 400;
        qint64 maxBytesPerModify = 16 * 1024 * 1024;
        int queryPageSize = 400;
    };

    virtual ~CloudDatabase() = default;

    // ---- Account ------------------------------------------------------------------------------
    /// A refused login is `noAccount`; a server that is starting up or full is `temporarilyUnavailable`; a lost or
    /// refused connection fails with `networkFailure`.
    [[nodiscard]] virtual CloudResult<CloudAccountStatus> accountStatus() = 0;
    /// The account's user record name, made on first read and the same ever after. One round trip.
    [[nodiscard]] virtual CloudResult<QString> userRecordName() = 0;

    // ---- Private side -------------------------------------------------------------------------
    /// Records by name, each with its outcome (`unknownItem` for a name the account does not hold). Without
    /// `desiredKeys` every field, the payload and the encrypted values come back; with it, only those keys.
    [[nodiscard]] virtual CloudResult<QList<CloudRecordOutcome>>
    fetchRecords(const QStringList& recordNames, const std::optional<QStringList>& desiredKeys) = 0;
    /// The records of one type, by record name, a page at a time (`unknownItem` with "Did not find record type: T"
    /// for a type the account never saved). Encrypted values never come back from a query.
    [[nodiscard]] virtual CloudResult<CloudQueryPage> queryRecords(const QString& recordType,
                                                                 const std::optional<QStringList>& desiredKeys) = 0;
    [[nodiscard]] virtual CloudResult<CloudQueryPage> continueQuery(const CloudQueryCursor& cursor) = 0;
    /// Saves one record: a new record object only when its name is free, a received one only while its change tag
    /// is still the server's; otherwise `serverRecordChanged` carrying the server's record.
    [[nodiscard]] virtual CloudResult<CloudRecord> saveRecord(const CloudRecord& record) = 0;
    /// Saves several records in one transaction. Not atomic: each record succeeds or fails on its own and any
    /// failure is reported as `partialFailure`. Atomic: any failure rolls every record back. Over the limits, the
    /// whole call fails with `limitExceeded` before anything is written.
    [[nodiscard]] virtual CloudResult<CloudModifyResult> modifyRecords(const QList<CloudRecord>& records,
                                                                      bool atomic) = 0;

    // ---- Public side --------------------------------------------------------------------------
    /// Adds one record to the public side; a record name already there is left as it is.
    [[nodiscard]] virtual CloudResult<> savePublicRecord(const CloudRecord& record) = 0;

    // ---- Helpers ------------------------------------------------------------------------------
    /// `fetchRecords` of one name.
    [[nodiscard]] CloudResult<CloudRecord> fetchRecord(const QString& recordName,
                                                       const std::optional<QStringList>& desiredKeys = std::nullopt);
};

} // namespace pinwharf
