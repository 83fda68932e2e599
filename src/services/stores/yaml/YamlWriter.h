#pragma once

#include <QByteArray>
#include <QStringView>

#include <memory>
#include <string_view>

namespace kestrum {

// Writes one YAML document through libyaml: block style, two-space indentation, width 80,
// non-ASCII characters as escapes, line feeds, no document markers. Throws YamlError on failure.
class YamlWriter {
public:
    YamlWriter();
    ~YamlWriter();
    YamlWriter(const YamlWriter&) = delete;
    YamlWriter& operator=(const YamlWriter&) = delete;

    void beginMapping();
    void endMapping();
    // A string that reads back as exactly this text: texts that would read as a boolean, null
    // or number are single-quoted, everything else is quoted as libyaml sees fit.
    void string(QStringView text);
    // A scalar written plain, for the caller's own booleans and numbers.
    void plain(std::string_view text);
    void boolean(bool value) { plain(value ? "true" : "false"); }
    void integer(qint64 value);

    // Ends the document and answers the whole text.
    QByteArray finish();

private:
    struct Emitter;
    std::unique_ptr<Emitter> m_emitter;
};

} // namespace kestrum
