#include "support/TestEnvironment.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace kestrum::test {

namespace {

// Everything ever published, kept for the life of the process (and reachable, so that a leak
// checker sees no leak): a reader may still be walking any of it.
struct Published {
    std::deque<QByteArray> entries;
    std::deque<std::unique_ptr<char*[]>> arrays;
};

Published& published() {
    static auto* kept = new Published;
    return *kept;
}

std::mutex& writerMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

} // namespace

void setEnvironmentVariable(const char* name, const std::optional<QByteArray>& value) {
    const std::lock_guard lock(writerMutex());
    const QByteArray prefix = QByteArray(name).append('=');
    std::vector<char*> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, prefix.constData(), size_t(prefix.size())) != 0)
            entries.push_back(*entry);
    }
    Published& kept = published();
    if (value) {
        kept.entries.push_back(QByteArray(prefix).append(*value));
        entries.push_back(kept.entries.back().data());
    }
    entries.push_back(nullptr);
    auto array = std::make_unique<char*[]>(entries.size());
    std::copy(entries.begin(), entries.end(), array.get());
    char** const fresh = array.get();
    kept.arrays.push_back(std::move(array));
    __atomic_store_n(&environ, fresh, __ATOMIC_RELEASE);
}

std::optional<QByteArray> environmentVariable(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

} // namespace kestrum::test
