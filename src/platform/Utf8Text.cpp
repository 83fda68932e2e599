/*
 * Decodes UTF-8, taking the BOM-keeping decoder only when the bytes start with EF BB BF; all other
 * input goes through fromUtf8.
 */
#include "platform/Utf8Text.h"

#include <QStringDecoder>

namespace kestrum {

QString utf8Text(QByteArrayView bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace kestrum
