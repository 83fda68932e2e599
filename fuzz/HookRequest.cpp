// Feeds arbitrary bytes to the hook server's framing and parsing, as a connection's buffer would grow.

#include "services/hooks/HookServer.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using kestrum::HookServer;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

const QString token = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView buffer(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto whole = HookServer::requestState(buffer);

    // Framing the buffer as it arrives, in steps chosen by the first byte, must agree with framing it whole.
    const qsizetype step = size > 0 ? 1 + data[0] % 97 : 1;
    HookServer::FramingProgress progress;
    for (qsizetype end = std::min(step, buffer.size());; end = std::min(end + step, buffer.size())) {
        const auto stepped = HookServer::requestState(buffer.first(end), progress);
        if (stepped.kind != HookServer::HttpRequestState::Kind::Incomplete || end == buffer.size()) {
            check(end < buffer.size() ? stepped == HookServer::requestState(buffer.first(end))
                                      : stepped == whole);
            break;
        }
    }

    if (whole.kind == HookServer::HttpRequestState::Kind::Complete) {
        const QByteArray text = whole.text.toUtf8();
        // Decoding drops a leading byte-order mark and nothing else.
        const QByteArrayView undecorated = buffer.startsWith("\xEF\xBB\xBF") ? buffer.sliced(3) : buffer;
        check(text.size() <= HookServer::requestLimit && undecorated.startsWith(text));
        const kestrum::HookEvent event = HookServer::parseEvent(whole.text);
        check(!event.id.isNull() && event.name == HookServer::normalizedEventName(event.name));
        HookServer::eventName(whole.text);
        HookServer::isAuthorized(whole.text, token);
    } else {
        // Parsing must also hold up on text that never passed framing.
        const QString text = QString::fromUtf8(buffer);
        HookServer::parseEvent(text);
        HookServer::isAuthorized(text, token);
    }
    return 0;
}
