// DOS dates and times: the packing of the format's 16-bit fields, on the
// local-time conversions of the environment handed in.
#include "engine/core/ZipFormat.h"

#include "platform/os/Env.h"

namespace ZipEngine::Format {

void toDosTime(Velk::OS::Env& env, std::int64_t posixSeconds, std::uint16_t& dosDate, std::uint16_t& dosTime)
{
    Velk::OS::LocalTime local;
    if (!env.localTime(posixSeconds, local) || local.year < 1980) {
        dosDate = (1 << 5) | 1;
        dosTime = 0;
        return;
    }
    if (local.year > 2107)
        local.year = 2107;
    dosDate = static_cast<std::uint16_t>(((local.year - 1980) << 9) | (local.month << 5) | local.day);
    dosTime = static_cast<std::uint16_t>((local.hour << 11) | (local.minute << 5) | (local.second / 2));
}

std::int64_t fromDosTime(Velk::OS::Env& env, std::uint16_t dosDate, std::uint16_t dosTime)
{
    Velk::OS::LocalTime local;
    local.year = ((dosDate >> 9) & 0x7F) + 1980;
    local.month = (dosDate >> 5) & 0x0F;
    local.day = dosDate & 0x1F;
    local.hour = (dosTime >> 11) & 0x1F;
    local.minute = (dosTime >> 5) & 0x3F;
    local.second = (dosTime & 0x1F) * 2;
    return env.posixSecondsOfLocal(local);
}

} // namespace ZipEngine::Format
