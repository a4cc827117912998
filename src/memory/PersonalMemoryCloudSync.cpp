/*
 * Answers every sync request with an error text, leaving the given profile unused and awaiting
 * nothing.
 */
#include "memory/PersonalMemoryCloudSync.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

QCoro::Task<std::expected<PersonalMemoryProfile, QString>>
UnavailablePersonalMemoryCloudSync::syncPersonalMemoryProfile(PersonalMemoryProfile /*local*/)
{
    co_return std::unexpected(L(QStringLiteral("未配置云同步服务器。")));
}

} // namespace pinwharf
