#pragma once

#include "model/PersonalMemoryProfile.h"

#include <qcorotask.h>

#include <expected>

namespace pinwharf {

/// The cloud copy of the memory profile: `syncPersonalMemoryProfile` sends the local profile, merges it with
/// the cloud copy, uploads the merge when it differs and returns it; a failure carries the user-facing text.
/// Called and awaited on the GUI thread.
class PersonalMemoryCloudSync {
public:
    virtual ~PersonalMemoryCloudSync() = default;
    [[nodiscard]] virtual QCoro::Task<std::expected<PersonalMemoryProfile, QString>>
    syncPersonalMemoryProfile(PersonalMemoryProfile local) = 0;
};

/// Stands in while the app has no cloud database: every sync fails at once with "未配置云同步服务器。".
class UnavailablePersonalMemoryCloudSync final : public PersonalMemoryCloudSync {
public:
    QCoro::Task<std::expected<PersonalMemoryProfile, QString>>
    syncPersonalMemoryProfile(PersonalMemoryProfile local) override;
};

} // namespace pinwharf
