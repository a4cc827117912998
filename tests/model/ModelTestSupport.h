#pragma once

#include "platform/Clock.h"
#include "platform/Json.h"

#include <gtest/gtest.h>

namespace pinwharf::test {

/// Pins `Clock::shared()` to a manual clock for one test.
class SharedClockTest : public ::testing::Test {
protected:
    SharedClockTest() : clock(Date(700000000.0)) { Clock::setShared(&clock); }
    ~SharedClockTest() override { Clock::setShared(nullptr); }
    ManualClock clock;
};

inline QJsonObject parseObject(const char* json)
{
    auto value = parseJson(QByteArray(json));
    EXPECT_TRUE(value.has_value());
    return value ? value->toObject() : QJsonObject();
}

template <class T>
Decoded<T> decodeText(const char* json)
{
    return decodeJson<T>(QByteArray(json));
}

template <class T>
std::string describe(const Decoded<T>& d)
{
    return d ? std::string("ok") : d.error().describe().toStdString();
}

} // namespace pinwharf::test
