#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace kestrum;

// A thread that reads the environment without any lock, as glib's worker thread does, while the
// fixtures add and remove variables: setenv would free the array under the reader (a crash now and
// then, a use after free for the address sanitizer).
TEST(TestEnvironment, ChangesLeaveAConcurrentReaderWhole) {
    const std::optional<QByteArray> home = test::environmentVariable("HOME");
    auto name = [](int i) { return QByteArray("KESTRUM_TEST_ENVIRONMENT_").append(QByteArray::number(i)); };
    std::atomic<bool> done = false;
    std::atomic<long> reads = 0;
    std::thread reader([&] {
        while (!done) {
            const char* value = std::getenv("KESTRUM_TEST_ENVIRONMENT_0");
            if (value && value[0] != 'v')
                std::abort();
            std::getenv("KESTRUM_TEST_ENVIRONMENT_MISSING");
            ++reads;
        }
    });
    // The reader is under way before the changes start, and reads again while they go on, however the
    // threads are scheduled.
    while (reads == 0)
        std::this_thread::yield();
    const long readsBefore = reads;
    for (int round = 0; round < 200 || (reads == readsBefore && round < 1'000'000); ++round) {
        for (int i = 0; i < 20; ++i) {
            test::setEnvironmentVariable(name(i).constData(),
                                         QByteArray("value ").append(QByteArray::number(round)));
        }
        for (int i = 0; i < 20; ++i) {
            test::setEnvironmentVariable(name(i).constData(), std::nullopt);
        }
    }
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), readsBefore);

    test::setEnvironmentVariable("KESTRUM_TEST_ENVIRONMENT_0", QByteArray("set"));
    EXPECT_EQ(test::environmentVariable("KESTRUM_TEST_ENVIRONMENT_0"), QByteArray("set"));
    EXPECT_EQ(qgetenv("KESTRUM_TEST_ENVIRONMENT_0"), "set");
    test::setEnvironmentVariable("KESTRUM_TEST_ENVIRONMENT_0", std::nullopt);
    EXPECT_FALSE(test::environmentVariable("KESTRUM_TEST_ENVIRONMENT_0"));
    EXPECT_EQ(test::environmentVariable("HOME"), home) << "other variables stay";
}
